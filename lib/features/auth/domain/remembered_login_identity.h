#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace nembra {

// The user name and account name that the sign-in form pre-fills; both trimmed and non-empty.
class RememberedLoginIdentity {
public:
    struct Fields {
        QString username;
        QString accountName;

        bool operator==(const Fields&) const = default;
    };

    explicit RememberedLoginIdentity(Fields fields);

    const QString& username() const { return fields_.username; }
    const QString& accountName() const { return fields_.accountName; }

    // {"version": 1, "username": ..., "accountName": ...}. QJsonObject keeps its keys sorted;
    // toJsonText() writes them in this order.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    // None unless the value is an object of version 1 whose two names are non-blank texts.
    static std::optional<RememberedLoginIdentity> fromJson(const QJsonValue& json);

    bool operator==(const RememberedLoginIdentity&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
