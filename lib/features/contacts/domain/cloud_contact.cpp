/*
 * Turns a loosely typed document map into a CloudContact and provides the small text helpers for
 * it. fromMap first refuses documents that are not active external contacts, then reads each field
 * with a type check, so a missing or mistyped field becomes empty instead of failing the whole
 * contact. Phones and emails are gathered from the entry lists first and the match keys second,
 * and that order decides which number is the contact's main one.
 */
#include "lib/features/contacts/domain/cloud_contact.h"

#include <QVariantList>

#include "lib/features/contacts/domain/contact_number.h"

namespace nembra {

namespace {

// Checks the stored type, not convertibility: QVariant would turn the number 5 into "5", but here
// it does not count as text.
bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// The texts of a "phones" or "emails" list: primary entries first, each entry's `key` or else
// its "value", trimmed, empty ones dropped.
QStringList entries(const QVariant& list, const QString& key) {
    if (list.typeId() != QMetaType::QVariantList) {
        return {};
    }
    // Two lists keep the stored order within each group: entries a, b (primary), c come out as b,
    // a, c.
    QList<QVariantMap> primary;
    QList<QVariantMap> others;
    for (const QVariant& element : list.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap entry = element.toMap();
        // Only a real boolean true marks an entry as primary; the text "true" does not.
        const QVariant flag = entry.value(QStringLiteral("primary"));
        (flag.typeId() == QMetaType::Bool && flag.toBool() ? primary : others).append(entry);
    }
    QStringList texts;
    for (const QVariantMap& entry : primary + others) {
        QVariant value = entry.value(key);
        // The fallback applies only when the key is absent. A key that is present but blank is
        // dropped below, even if "value" has text.
        if (!value.isValid()) {
            value = entry.value(QStringLiteral("value"));
        }
        const QString text = value.isValid() ? value.toString().trimmed() : QString();
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

// Keeps the first occurrence and its position. The comparison is exact, so two spellings of one
// number or a different letter case both stay.
void appendDistinct(QStringList& into, const QStringList& texts) {
    for (const QString& text : texts) {
        if (!into.contains(text)) {
            into.append(text);
        }
    }
}

// Without a text path there is no avatar, whatever the revision says; a path without a text
// revision still gives one.
std::optional<AvatarReference> avatarOf(const QVariantMap& fields) {
    const QVariant path = fields.value(QStringLiteral("avatarPath"));
    if (!isText(path)) {
        return std::nullopt;
    }
    const QVariant revision = fields.value(QStringLiteral("avatarUpdatedAt"));
    return AvatarReference{
        .path = path.toString(),
        .revision = isText(revision) ? std::optional(revision.toString()) : std::nullopt};
}

}  // namespace

QString textField(const QVariant& value) {
    return isText(value) ? value.toString().trimmed() : QString();
}

QStringList stringList(const QVariant& value) {
    QStringList texts;
    if (value.typeId() != QMetaType::QVariantList) {
        return texts;
    }
    for (const QVariant& element : value.toList()) {
        // Elements are tested but not trimmed, so one made of spaces only is kept.
        if (isText(element) && !element.toString().isEmpty()) {
            texts.append(element.toString());
        }
    }
    return texts;
}

QString joinedContext(const QString& jobTitle, const QString& company) {
    QStringList parts;
    for (const QString& part : {jobTitle, company}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" at "));
}

std::optional<CloudContact> CloudContact::fromMap(const QString& id, const QVariantMap& fields,
                                                  ContactPreference preference) {
    const QVariant active = fields.value(QStringLiteral("active"));
    // A missing kind or status refuses the document, while a missing or non-boolean "active" lets
    // it pass; only an explicit false refuses it.
    if (fields.value(QStringLiteral("kind")) != QStringLiteral("external") ||
        fields.value(QStringLiteral("status")) != QStringLiteral("active") ||
        (active.typeId() == QMetaType::Bool && !active.toBool())) {
        return std::nullopt;
    }
    const QVariant keys = fields.value(QStringLiteral("matchKeys"));
    const QVariantMap matchKeys =
        keys.typeId() == QMetaType::QVariantMap ? keys.toMap() : QVariantMap();
    const QVariant phoneList = fields.value(QStringLiteral("phones"));
    const QVariant emailList = fields.value(QStringLiteral("emails"));

    // Designated initialisers must follow the order of the struct's members; the fields left out
    // start empty and are filled below.
    CloudContact contact{.id = id, .preference = preference, .avatar = avatarOf(fields)};
    contact.name = textField(fields.value(QStringLiteral("displayName")));
    if (contact.name.isEmpty()) {
        contact.name = kUnnamed;
    }
    contact.company = textField(fields.value(QStringLiteral("companyName")));
    contact.jobTitle = textField(fields.value(QStringLiteral("jobTitle")));

    QStringList candidates;
    // This order matters, since number() returns the first phone: primary entries, other entries,
    // then the e164 keys and last the extensions.
    appendDistinct(candidates, entries(phoneList, QStringLiteral("normalized")));
    appendDistinct(candidates, stringList(matchKeys.value(QStringLiteral("e164"))));
    appendDistinct(candidates, stringList(matchKeys.value(QStringLiteral("extensions"))));
    for (const QString& candidate : candidates) {
        // Normalising serves only as a test here; the candidate is stored in its original form.
        if (normalizeContactNumber(candidate)) {
            contact.phones.append(candidate);
        }
    }
    appendDistinct(contact.emails, entries(emailList, QStringLiteral("value")));
    appendDistinct(contact.emails, stringList(matchKeys.value(QStringLiteral("emails"))));

    contact.groupIds = stringList(fields.value(QStringLiteral("groupIds")));
    contact.directoryGroupIds = stringList(fields.value(QStringLiteral("directoryGroupIds")));
    contact.searchTokens = stringList(fields.value(QStringLiteral("searchTokens")));
    // Built from the list just filled, so the two agree. Code that changes the tokens later must
    // rebuild the set too, as equality compares both.
    contact.searchTokenIndex =
        QSet<QString>(contact.searchTokens.begin(), contact.searchTokens.end());
    contact.searchValues = {textField(fields.value(QStringLiteral("firstName"))),
                            textField(fields.value(QStringLiteral("lastName")))};
    // The "value" form of a phone is searchable beside the normalised one in phones. These texts
    // are not made distinct, and an absent first or last name leaves an empty text among them.
    contact.searchValues += entries(phoneList, QStringLiteral("value"));
    contact.searchValues += entries(emailList, QStringLiteral("normalized"));
    return contact;
}

QString CloudContact::context() const {
    return joinedContext(jobTitle, company);
}

QString CloudContact::number() const {
    return phones.isEmpty() ? QString() : phones.first();
}

// Leaves this contact unchanged and returns a full copy that differs only in its preference.
CloudContact CloudContact::withPreference(ContactPreference other) const {
    CloudContact copy = *this;
    copy.preference = other;
    return copy;
}

}  // namespace nembra
