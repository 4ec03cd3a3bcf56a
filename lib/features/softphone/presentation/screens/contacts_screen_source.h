#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

// A failed preference save whose text is meant for the user as it stands (a failure of the
// cloud directory service). Any other failure is shown with the screen's own text.
class ContactPreferenceFailure : public std::runtime_error {
public:
    explicit ContactPreferenceFailure(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// What the contacts screen reads and calls: the company directory as the session publishes it
// (flags merged in), the state of the directory service's preference loads, and the actions the
// shell binds to the session and call controllers.
class ContactsScreenSource {
public:
    using ListenerId = int;

    virtual ~ContactsScreenSource() = default;

    virtual QList<Contact> contacts() const = 0;
    // The directory service loads metadata or the company preferences.
    virtual bool directorySyncing() const = 0;
    virtual std::optional<QString> companyPreferencesError() const = 0;

    // Without `force` the service reuses fresh data and joins a load under way.
    [[nodiscard]] virtual QCoro::Task<> loadCompanyPreferences(bool force) = 0;
    // Complete when the change is saved; throw on failure (ContactPreferenceFailure when the
    // text is the service's own).
    [[nodiscard]] virtual QCoro::Task<> toggleContactFavorite(QString contactId) = 0;
    [[nodiscard]] virtual QCoro::Task<> toggleContactHidden(QString contactId) = 0;
    virtual void startCall(const QString& name, const QString& number, const QString& initials) = 0;

    // Told after every change of the values above.
    virtual ListenerId addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerId id) = 0;
};

}  // namespace nembra
