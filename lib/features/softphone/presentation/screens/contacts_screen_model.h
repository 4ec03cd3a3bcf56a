#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "lib/features/softphone/presentation/screens/company_contact_list.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_source.h"

namespace nembra {

class AppLog;
class TimerHandle;
class TimerSource;

enum class ContactFilter { all, favorites, hidden };

// The contacts screen's view state: the source chosen (company directory or cloud contacts),
// the company view's search, filter and cards, the saves under way and the last save's
// failure, and the 60 s preference refresh while the application is in front. Lives as long as
// the screen; a save that ends after the screen has gone changes nothing.
class ContactsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)
    Q_PROPERTY(bool cloudSelected READ cloudSelected NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(QVariantList filterSegments READ filterSegments NOTIFY changed)
    Q_PROPERTY(QString companyPreferencesError READ companyPreferencesError NOTIFY changed)
    Q_PROPERTY(QString preferenceError READ preferenceError NOTIFY changed)
    Q_PROPERTY(QString initialCloudSearch READ initialCloudSearch CONSTANT)
    Q_PROPERTY(QObject* cards READ cards CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)
    Q_PROPERTY(QObject* cloudModel READ cloudModel NOTIFY cloudModelChanged)

public:
    // Makes the cloud contacts view's model for one opening of that view with the search to
    // start with. The model offers `canRefresh`, `refreshContacts()` and
    // `applicationStateChanged(bool)`; it lives until the view closes.
    using CloudViewOpener = std::function<std::unique_ptr<QObject>(const QString& initialSearch)>;

    static inline const QString kSaveFailed =
        QStringLiteral("Could not save your contact preference. Please retry.");
    static constexpr std::chrono::seconds kRefreshInterval{60};
    static constexpr double kCardMaxWidth = 480;
    static constexpr double kCardSpacing = 12;

    ContactsScreenModel(ContactsScreenSource& source, TimerSource& timers,
                        QString initialCloudSearch = {}, AppLog* log = nullptr,
                        QObject* parent = nullptr);
    ~ContactsScreenModel() override;

    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    ContactFilter filterValue() const { return filter_; }
    QString filterName() const;
    bool cloudSelected() const { return cloudSelected_; }
    bool syncing() const { return source_.directorySyncing(); }
    QVariantList filterSegments() const;
    QString companyPreferencesError() const;
    QString preferenceError() const { return preferenceError_.value_or(QString()); }
    const QString& initialCloudSearch() const { return initialCloudSearch_; }
    CompanyContactList* cards() { return &cards_; }
    const CompanyContactList& cardList() const { return cards_; }
    bool empty() const { return cards_.rowCount() == 0; }
    bool isSaving(const QString& contactId) const { return saving_.contains(contactId); }
    bool refreshRunning() const;
    static QVariantMap fixedTexts();

    // The contacts of the directory that pass the filter alone (the search does not count).
    int countFor(ContactFilter filter) const;
    // How many cards fit side by side in `width`, each at most 480 px wide.
    Q_INVOKABLE static int cardColumns(double width);

    // Without an opener the cloud source shows nothing; with one, the cloud view's model is
    // made whenever the cloud source is chosen (at once when it already is).
    void setCloudViewOpener(CloudViewOpener opener);
    // The open cloud view's model, or null.
    QObject* cloudModel() const { return cloudModel_.get(); }

    // After the screen's first frame.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void selectFilter(const QString& name);
    Q_INVOKABLE void selectSource(bool cloud);
    Q_INVOKABLE void toggleFavorite(const QString& contactId);
    Q_INVOKABLE void toggleHidden(const QString& contactId);
    Q_INVOKABLE void call(const QString& contactId);
    // The "Retry" of a failed preference load.
    Q_INVOKABLE void retryPreferences();
    // The application came to the front (resumed) or left it.
    void applicationStateChanged(bool resumed);

signals:
    void changed();
    void cloudModelChanged();

private:
    enum class Toggle { favorite, hidden };

    void rebuild();
    void openCloudView();
    void closeCloudView();
    void refreshPreferences(bool force = false);
    void startRefresh();
    void savePreference(const QString& contactId, Toggle toggle);
    [[nodiscard]] QCoro::Task<void> runSave(QString contactId, Toggle toggle);
    QList<Contact> visibleContacts() const;

    ContactsScreenSource& source_;
    TimerSource& timers_;
    AppLog* log_;
    QString initialCloudSearch_;
    ContactsScreenSource::ListenerId listener_;
    std::unique_ptr<TimerHandle> refreshTimer_;
    QString searchText_;
    ContactFilter filter_ = ContactFilter::all;
    bool cloudSelected_;
    QSet<QString> saving_;
    std::optional<QString> preferenceError_;
    CompanyContactList cards_;
    CloudViewOpener openCloud_;
    std::unique_ptr<QObject> cloudModel_;
};

}  // namespace nembra
