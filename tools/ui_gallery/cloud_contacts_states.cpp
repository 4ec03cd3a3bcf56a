/*
 * Builds the gallery states that show the contacts screen on its cloud source, from loading and
 * grouped lists to searches and errors. Each setup function fills a fake directory with the same
 * base data, lets the state's `arrange` change it, and only then creates the screen model over it.
 * A state therefore describes just its difference from the base. The fakes and the model go into
 * the caller's `keep` list, since the page receives only a bare pointer.
 */
#include <QQmlEngine>

#include "gallery_page.h"
#include "lib/features/contacts/presentation/cloud_contacts_model.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_cloud_contacts_directory.h"
#include "support/ui/fake_contacts_screen_source.h"

namespace nembra::gallery {
namespace {

using Keep = std::vector<std::shared_ptr<QObject>>;
using testing::FakeCloudContactsDirectory;

// The fakes behind one contacts screen showing its cloud source.
struct CloudFakes : QObject {
    // Deriving from QObject lets the whole group go into `keep` as one entry. The models work on
    // these members, so the group has to live as long as they do.
    testing::FakeContactsScreenSource source;
    testing::FakeTime time;
    FakeCloudContactsDirectory directory;
};

CloudContact sample(const QString& id, const QString& name, QStringList phones,
                    const QString& jobTitle = {}, const QString& company = {},
                    ContactPreference flags = {}) {
    return CloudContact{.id = id,
                        .name = name,
                        .company = company,
                        .jobTitle = jobTitle,
                        .phones = std::move(phones),
                        .emails = {name.section(' ', 0, 0).toLower() + "@example.com"},
                        .preference = flags};
}

// The entries differ on purpose in what a row has to cope with: two numbers, a favourite, no
// number and no company, no job title. Their order matters too, as the search state picks from
// them by position.
QList<CloudContact> salesContacts() {
    return {sample("c1", "Ada Byron", {"+15551000101", "+15551000102"}, "Buyer", "Northwind"),
            sample("c2", "Charles Babbage", {"+15551000201"}, "Engineer", "Analytical Ltd",
                   {.favorite = true}),
            sample("c3", "Mary Somerville", {}, "Consultant", ""),
            sample("c4", "Augustus De Morgan", {"+15551000401"}, "", "Logic & Co")};
}

void fillDirectory(FakeCloudContactsDirectory& directory) {
    directory.directoryMetadata = CloudDirectoryMetadata{
        .ready = true,
        .groups = {{"g1", "Sales partners", "Resellers and distributors in the east region", 4},
                   {"g2", "Suppliers", "", 12},
                   {"g3", "Press", "", 3}}};
    directory.contactCounts = CloudContactCounts{.total = 21, .ungrouped = 2};
    // g1 and the ungrouped contacts are expanded and g3 is hidden. g2 has no entry, so it shows a
    // group without a stored preference.
    directory.groupPreferences.insert("g1", GroupPreference{.collapsed = false});
    directory.groupPreferences.insert("g3", GroupPreference{.hidden = true});
    directory.groupPreferences.insert(kUngroupedGroupId, GroupPreference{.collapsed = false});
    directory.groupList("g1")->finish(salesContacts(), true);
    directory.groupList(kUngroupedGroupId)
        ->finish({sample("c9", "Grace Wilson", {"+15551000901"}, "Courier", "Speedy")});
    // Names the same two groups whose lists were filled just above; an expanded group added here
    // needs its list filled as well.
    directory.state.activatedGroups = {"g1", kUngroupedGroupId};
}

// The contacts screen on its cloud source, with the directory arranged by `arrange`.
GalleryState cloudState(QString name, std::function<void(CloudFakes&)> arrange,
                        QString initialSearch = {}) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/ContactsScreen.qml",
            [arrange, initialSearch](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<CloudFakes>();
                // The base data goes in before `arrange`, which can then clear or replace parts of
                // it. The other way round, it would overwrite what the state had set.
                fillDirectory(fakes->directory);
                arrange(*fakes);
                auto model = std::make_shared<ContactsScreenModel>(fakes->source, fakes->time,
                                                                   initialSearch);
                // The opener borrows the fakes through this pointer; the entry added to `keep`
                // below is what holds them alive for as long as it may be called.
                CloudFakes* raw = fakes.get();
                model->setCloudViewOpener([raw](const QString& search) {
                    return std::make_unique<CloudContactsModel>(
                        CloudContactsModel::Services{
                            .directory = raw->directory, .timers = raw->time, .startCall = {}},
                        search);
                });
                // Comes after the opener is installed, so that it is there when the cloud source
                // is selected.
                model->selectSource(true);
                keep.push_back(model);
                keep.push_back(fakes);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

}  // namespace

std::vector<GalleryState> cloudContactsStates() {
    std::vector<GalleryState> states;
    // Takes the metadata and counts of the base data away again, because a first load has neither
    // yet.
    states.push_back(cloudState("cloud-contacts-loading", [](CloudFakes& fakes) {
        // The contacts screen's sync indicator follows the same load.
        fakes.source.syncing = true;
        FakeCloudContactsDirectory& d = fakes.directory;
        d.directoryMetadata.reset();
        d.contactCounts.reset();
        d.metadataLoading = true;
    }));
    // Shows the base data of fillDirectory unchanged.
    states.push_back(cloudState("cloud-contacts-grouped", [](CloudFakes&) {}));
    states.push_back(cloudState(
        "cloud-contacts-search",
        [](CloudFakes& fakes) {
            FakeCloudContactsDirectory& d = fakes.directory;
            // The search key has to equal the initial search text given below, or the model would
            // ask for a different list than the one filled here. The results are chosen by
            // position and not by matching: mid(0, 1) is the first contact and mid(3) the last of
            // the four.
            d.list({.search = "ad"})
                ->finish(salesContacts().mid(0, 1) + salesContacts().mid(3), true);
        },
        "ad"));
    states.push_back(cloudState(
        "cloud-contacts-empty",
        [](CloudFakes& fakes) {
            FakeCloudContactsDirectory& d = fakes.directory;
            // Finishing with no contacts sets a search that found nothing apart from one that has
            // not been answered.
            d.list({.search = "zebra"})->finish({}, false);
        },
        "zebra"));
    // Sets three separate failures at once: the load, the counts and the next page of g1. The base
    // data stays, so the messages appear beside contacts that were already loaded.
    states.push_back(cloudState("cloud-contacts-error", [](CloudFakes& fakes) {
        FakeCloudContactsDirectory& d = fakes.directory;
        d.loadError = "Could not load cloud contacts. Please retry.";
        d.countsFailure = "Could not refresh contact counts.";
        d.groupList("g1")->failure = "Could not load the next page. Please refresh.";
    }));
    states.push_back(cloudState("cloud-contacts-not-ready", [](CloudFakes& fakes) {
        FakeCloudContactsDirectory& d = fakes.directory;
        // Here metadata is present and says that the directory is not ready, while in the loading
        // state there is none at all.
        d.directoryMetadata = CloudDirectoryMetadata::notReady();
        d.contactCounts.reset();
    }));
    states.push_back(cloudState("cloud-contacts-hidden-groups", [](CloudFakes& fakes) {
        FakeCloudContactsDirectory& d = fakes.directory;
        d.state.showHiddenGroups = true;
        // Joins g3, which the base data already hides, so two of the three groups are hidden and
        // shown only through showHiddenGroups.
        d.groupPreferences.insert("g2", GroupPreference{.hidden = true});
    }));
    return states;
}

}  // namespace nembra::gallery
