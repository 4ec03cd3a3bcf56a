#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "lib/features/avatars/domain/avatar_reference.h"
#include "lib/features/contacts/domain/contact_preference.h"

namespace nembra {

// One entry of the company's shared cloud directory, as a value.
struct CloudContact {
    static inline const QString kUnnamed = QStringLiteral("Unnamed contact");

    QString id;
    QString name;
    QString company;
    QString jobTitle;
    // Callable numbers as stored, each with a canonical form.
    QStringList phones;
    QStringList emails;
    QStringList groupIds;
    QStringList directoryGroupIds;
    QStringList searchTokens;
    // The same tokens as a set, for checking many contacts against a query; empty when the
    // contact was built without it (the list is searched then).
    QSet<QString> searchTokenIndex;
    // Further texts a long search word may match.
    QStringList searchValues;
    ContactPreference preference;
    std::optional<AvatarReference> avatar;

    // None for a document that is not an active external contact.
    static std::optional<CloudContact> fromMap(const QString& id, const QVariantMap& fields,
                                               ContactPreference preference = {});

    // Job title and company joined by " at ", the empty ones left out.
    QString context() const;
    // The first phone, or empty.
    QString number() const;
    CloudContact withPreference(ContactPreference other) const;

    bool operator==(const CloudContact&) const = default;
};

// The value's text trimmed, or empty when it is not text.
QString textField(const QVariant& value);
// The non-empty text elements of a list, untrimmed; empty when the value is not a list.
QStringList stringList(const QVariant& value);
// "<job title> at <company>" with the empty ones left out.
QString joinedContext(const QString& jobTitle, const QString& company);

}  // namespace nembra
