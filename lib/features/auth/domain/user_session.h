#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace nembra {

// The signed-in user and account.
class UserSession {
public:
    struct Fields {
        QString userId;
        QString accountId;
        QString accountName;
        QString username;
        QString firstName;
        QString lastName;
        bool isAdmin = false;
        bool dndEnabled = false;
        // The queue fields are kept with the session as they were at sign-in; the live queue
        // state is a record of its own.
        bool isAgent = false;
        QString queueStatus = QStringLiteral("not_logged_in");
        std::optional<QDateTime> queueSessionStartedAt;
        // None until the first synchronisation, then the number or the empty text.
        std::optional<QString> callerIdNumber;
        QList<QString> callerIdOptions;
        std::optional<QString> realm;
        std::optional<QString> presenceId;
        std::optional<QString> voicemailBoxId;

        bool operator==(const Fields&) const = default;
    };

    // A field cannot be reset to none here: callers that mean "no number" pass the empty text.
    struct Changes {
        std::optional<QString> callerIdNumber;
        std::optional<QList<QString>> callerIdOptions;
        std::optional<bool> dndEnabled;
    };

    explicit UserSession(Fields fields);

    const QString& userId() const { return fields_.userId; }
    const QString& accountId() const { return fields_.accountId; }
    const QString& accountName() const { return fields_.accountName; }
    const QString& username() const { return fields_.username; }
    const QString& firstName() const { return fields_.firstName; }
    const QString& lastName() const { return fields_.lastName; }
    bool isAdmin() const { return fields_.isAdmin; }
    bool dndEnabled() const { return fields_.dndEnabled; }
    bool isAgent() const { return fields_.isAgent; }
    const QString& queueStatus() const { return fields_.queueStatus; }
    const std::optional<QDateTime>& queueSessionStartedAt() const {
        return fields_.queueSessionStartedAt;
    }
    const std::optional<QString>& callerIdNumber() const { return fields_.callerIdNumber; }
    const QList<QString>& callerIdOptions() const { return fields_.callerIdOptions; }
    const std::optional<QString>& realm() const { return fields_.realm; }
    const std::optional<QString>& presenceId() const { return fields_.presenceId; }
    const std::optional<QString>& voicemailBoxId() const { return fields_.voicemailBoxId; }

    // First and last name, trimmed; the user name when both are empty.
    QString displayName() const;
    QString initials() const;

    UserSession copyWith(const Changes& changes) const;

    bool operator==(const UserSession&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
