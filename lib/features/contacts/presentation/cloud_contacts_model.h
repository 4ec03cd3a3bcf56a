#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "lib/features/contacts/presentation/cloud_contact_sections.h"
#include "lib/features/contacts/presentation/cloud_contacts_directory.h"

namespace nembra {

class AppLog;
class TimerHandle;
class TimerSource;

// Where a grid of cards lies against the list's viewport, and which of its cards show.
struct CloudGridVisibility {
    bool visible = false;
    // Indexes of the first and last card on screen; none when no card shows.
    int first = 0;
    int last = -1;
};

// The cloud contacts view's state: the search (settled 250 ms after typing), the filter, the
// grouped or list mode, the listings it holds for the open groups or the list, the lazy opening
// of groups (at most three first pages at once), what is on screen, the messages, the
// hidden-groups panel, the preference saves and the 60 s revalidation while the application is
// in front. Opening restores what the directory kept from the last closing; closing stores it
// again. Lives as long as the view.
class CloudContactsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)
    Q_PROPERTY(QVariantList filterSegments READ filterSegments CONSTANT)
    Q_PROPERTY(bool grouped READ grouped NOTIFY changed)
    Q_PROPERTY(bool listing READ listing NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QString hiddenGroupsText READ hiddenGroupsText NOTIFY changed)
    Q_PROPERTY(bool showHiddenGroups READ showHiddenGroups NOTIFY changed)
    Q_PROPERTY(QVariantList hiddenGroups READ hiddenGroups NOTIFY changed)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    Q_PROPERTY(QObject* sections READ sections CONSTANT)
    Q_PROPERTY(double initialScrollOffset READ initialScrollOffset CONSTANT)
    Q_PROPERTY(double scrollOffset READ scrollOffset WRITE setScrollOffset NOTIFY scrolled)
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    using StartCall =
        std::function<void(const QString& name, const QString& number, const QString& initials)>;

    struct Services {
        CloudContactsDirectory& directory;
        TimerSource& timers;
        // The shell's outgoing call.
        StartCall startCall;
        AppLog* log = nullptr;
    };

    static inline const QString kSaveFailed =
        QStringLiteral("Could not save your preference. Please retry.");
    static inline const QString kNotReady = QStringLiteral(
        "Your cloud directory is being prepared. Contact your administrator if this continues.");
    static inline const QString kUngroupedName = QStringLiteral("Ungrouped");
    static constexpr std::chrono::milliseconds kSearchDelay{250};
    static constexpr std::chrono::seconds kRevalidationInterval{60};
    static constexpr int kFirstPageLoadLimit = 3;
    static constexpr double kRowHeight = 84;
    static constexpr double kCardSpacing = 12;
    static constexpr double kCardMaxWidth = 480;
    // How far past the list's top a heading may have scrolled and still open its group, and how
    // much content is prepared beyond the visible area.
    static constexpr double kHeadingReach = 80;
    static constexpr double kPreparedExtent = 600;

    CloudContactsModel(Services services, QString initialSearch = {}, QObject* parent = nullptr);
    ~CloudContactsModel() override;

    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const QString& settledSearch() const { return settledSearch_; }
    CloudContactFilter filterValue() const { return filter_; }
    QString filterName() const;
    static QVariantList filterSegments();
    // Grouped sections: a settled search under 2 characters and the filter "all".
    bool grouped() const;
    // The metadata is loaded and ready, so something is listed.
    bool listing() const;
    QString summaryText() const;
    QString hiddenGroupsText() const;
    bool showHiddenGroups() const { return showHiddenGroups_; }
    // {groupId, name, saving} for every group the user has hidden.
    QVariantList hiddenGroups() const;
    // {key, text, retry}, in the order shown.
    QVariantList messages() const;
    std::optional<QString> mutationError() const { return mutationError_; }
    bool canRefresh() const;
    CloudContactSections* sections() { return &sections_; }
    const CloudContactSections& sectionRows() const { return sections_; }
    double initialScrollOffset() const { return initialScrollOffset_; }
    double scrollOffset() const { return lastScrollOffset_; }
    void setScrollOffset(double offset);
    static QVariantMap fixedTexts();

    // The query keys of the listings held now, and of the groups opened so far.
    QStringList heldKeys() const;
    const QSet<QString>& activatedGroups() const { return activated_; }
    bool revalidationRunning() const;

    // How many cards fit side by side in `width`, each at most 480 px wide.
    Q_INVOKABLE static int cardColumns(double width);
    static CloudGridVisibility gridVisibility(double offsetInGrid, double visibleExtent,
                                              int columns, int cards);

    // After the view's first frame: loads the metadata, then the counts.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void selectFilter(const QString& name);
    Q_INVOKABLE void toggleHiddenGroups();
    Q_INVOKABLE void retryMessage(const QString& key);
    // The header's refresh: every list regardless of age.
    Q_INVOKABLE void refreshContacts();
    Q_INVOKABLE void toggleGroup(const QString& groupId);
    Q_INVOKABLE void hideGroup(const QString& groupId);
    Q_INVOKABLE void unhideGroup(const QString& groupId);
    Q_INVOKABLE void toggleFavorite(const QString& contactId);
    Q_INVOKABLE void toggleHidden(const QString& contactId);
    Q_INVOKABLE void call(const QString& contactId, const QString& number = {});
    Q_INVOKABLE void loadMore(const QString& sectionKey);
    Q_INVOKABLE void retryList(const QString& sectionKey);
    // Where a group heading lies in the list (content coordinates); near the viewport it opens
    // its group. Away from it, or gone, it stops asking.
    Q_INVOKABLE void reportHeading(const QString& groupId, double top, double contentY,
                                   double viewportHeight);
    Q_INVOKABLE void forgetHeading(const QString& groupId);
    // Where a section's grid lies in the list; tells its listing what is on screen.
    Q_INVOKABLE void reportGrid(const QString& sectionKey, double gridTop, double contentY,
                                double viewportHeight, int columns);
    // The application came to the front (resumed) or left it.
    Q_INVOKABLE void applicationStateChanged(bool resumed);

    // The activation of one group, as the view asks for it after a frame.
    void activateGroup(const QString& groupId);
    // A revalidation now; does nothing while one runs.
    void revalidate(bool force, bool resumed);

signals:
    void changed();
    void scrolled();
    // The list jumps to its top.
    void scrollToTop();

private:
    struct Held {
        std::shared_ptr<CloudContactList> list;
        CloudContactList::ListenerId listener;
    };
    struct Section {
        QString id;
        QString name;
        QString description;
        qint64 count;
    };

    void directoryChanged();
    void listChanged();
    void rebuild();
    void reconcile();
    void dropAll();
    void drop(const QString& key);
    void startRevalidation();
    void settleSearch();
    [[nodiscard]] QCoro::Task<> runOpeningLoad();
    [[nodiscard]] QCoro::Task<> runRevalidation(bool force, bool resumed);
    void save(std::function<QCoro::Task<bool>()> work);
    [[nodiscard]] QCoro::Task<> runSave(std::function<QCoro::Task<bool>()> work);
    void saveGroup(const QString& groupId, GroupPreference value);
    void saveContact(const QString& contactId, bool favorite);
    void requestActivation(const QString& groupId);
    void requestNearActivations();
    void afterFrame(std::function<void()> work);
    int firstPageLoads() const;
    bool expanded(const QString& groupId) const;
    QList<Section> visibleSections() const;
    std::map<QString, CloudContactQuery> wantedQueries() const;
    CloudContactQuery groupQuery(const QString& groupId) const;
    CloudContactQuery listQuery() const;
    QString sectionKeyOf(const QString& groupId) const { return groupQuery(groupId).key(); }
    const Held* heldFor(const QString& sectionKey) const;
    QList<CloudContact> shownContacts(const CloudContactList& list) const;
    std::optional<CloudContact> findContact(const QString& contactId) const;
    QVariantMap sectionRow(const QString& key, const std::optional<Section>& section) const;
    QVariantMap cardOf(const CloudContact& contact) const;

    CloudContactsDirectory& directory_;
    TimerSource& timers_;
    StartCall startCall_;
    AppLog* log_;
    CloudContactsDirectory::ListenerId listener_;
    std::optional<QString> accountKey_;
    QString searchText_;
    QString settledSearch_;
    CloudContactFilter filter_ = CloudContactFilter::all;
    double initialScrollOffset_ = 0;
    double lastScrollOffset_ = 0;
    QSet<QString> activated_;
    QSet<QString> activationPending_;
    QSet<QString> nearHeadings_;
    std::map<QString, Held> held_;
    std::unique_ptr<TimerHandle> debounce_;
    std::unique_ptr<TimerHandle> revalidation_;
    std::optional<QString> mutationError_;
    bool showHiddenGroups_ = false;
    bool refreshing_ = false;
    CloudContactSections sections_;
};

}  // namespace nembra
