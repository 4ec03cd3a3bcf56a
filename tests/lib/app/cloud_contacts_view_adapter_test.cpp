/*
 * Checks the adapters that put CloudContactsController behind the directory, list and view model
 * used for cloud contacts, with a fake gateway as the cloud. The tests act through the directory
 * and then look at the controller or its pagers to see that both share one state. The fixture sets
 * the session before it makes the adapter.
 */
#include "lib/app/cloud_contacts_view_adapter.h"

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/contacts/application/cloud_contact_pager.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "support/fake_cloud_contacts_gateway.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

class CloudContactsViewAdapterTest : public ::testing::Test {
protected:
    CloudContactsViewAdapterTest() {
        testing::ensureCoreApplication();
        auto owned = std::make_unique<testing::FakeCloudContactsGateway>();
        // Kept before ownership moves to the controller, so tests can script the gateway's
        // answers; it is valid while the controller lives.
        gateway = owned.get();
        controller = std::make_unique<CloudContactsController>(std::move(owned), time, log);
        controller->setSession(
            UserSession({.userId = "usr1", .accountId = "acc1", .accountName = "acme"}));
        directory = adaptCloudContactsDirectory(*controller);
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    testing::FakeCloudContactsGateway* gateway = nullptr;
    std::unique_ptr<CloudContactsController> controller;
    // Adapts the controller by reference, so it is declared after it and destroyed before it.
    std::unique_ptr<CloudContactsDirectory> directory;
};

TEST_F(CloudContactsViewAdapterTest, SaveFailuresKeepTheServicesSentence) {
    // The raw "HTTP 503" must not reach the view: the adapter has to turn it into a
    // CloudDirectoryFailure, as another exception type would miss the catch and fail the test.
    gateway->save = [](const QString&, const QString&) { throw std::runtime_error("HTTP 503"); };
    try {
        testing::runTask(directory->saveGroupPreference("g1", GroupPreference{.hidden = true}));
        FAIL() << "the save did not fail";
    } catch (const CloudDirectoryFailure& failure) {
        EXPECT_EQ(failure.message(), CloudContactsController::kSaveFailed);
    }
    // The saving mark has to clear after a failure too.
    EXPECT_FALSE(directory->isSavingGroup("g1"));
}

TEST_F(CloudContactsViewAdapterTest, ListingsAreTheControllersPagers) {
    gateway->page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>&) {
        return CloudContactPage{.contacts = {CloudContact{.id = "c1", .name = "Ada"}}};
    };
    const CloudContactQuery query{.groupId = "g1"};
    const std::shared_ptr<CloudContactList> list = directory->acquireList(query);
    EXPECT_EQ(controller->registeredPagers(), 1);
    int told = 0;
    list->addChangeListener([&told] { ++told; });
    testing::runTask(list->ensureFresh());
    EXPECT_TRUE(list->loaded());
    EXPECT_EQ(list->contacts().size(), 1);
    // Only that listeners were told matters, not how often.
    EXPECT_GT(told, 0);
    list->setVisibility(true, {"c1"});
    // The same query leads to the pager behind the list, so what was set through the list shows
    // here. This extra acquire gets its own release.
    const std::shared_ptr<CloudContactPager> pager = controller->acquirePager(query);
    EXPECT_TRUE(pager->visible);
    EXPECT_EQ(pager->visibleContactIds, QSet<QString>{"c1"});
    controller->releasePager(pager);

    directory->setViewState({.search = "ada"});
    EXPECT_EQ(controller->viewState().search, "ada");
    directory->releaseList(list);
}

TEST_F(CloudContactsViewAdapterTest, TheOpenerMakesAViewModelThatLeavesItsStateBehind) {
    QStringList calls;
    auto open = cloudContactsViewOpener(
        *directory, time,
        [&calls](const QString& name, const QString& number, const QString&) {
            calls << name + " " + number;
        },
        log);
    std::unique_ptr<QObject> model = open(" Ada ");
    ASSERT_NE(qobject_cast<CloudContactsModel*>(model.get()), nullptr);
    EXPECT_EQ(model->property("searchText").toString(), " Ada ");
    // Destroying the model must leave the search text in the controller, spaces included, for the
    // next view to find.
    model.reset();
    EXPECT_EQ(controller->viewState().search, " Ada ");
}

}  // namespace
}  // namespace nembra
