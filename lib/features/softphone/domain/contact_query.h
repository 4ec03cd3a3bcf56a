#pragma once

#include <QList>
#include <QString>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

// What a text typed to find a colleague finds in the company directory, on every screen that
// searches it. The text, trimmed, its blanks folded and its case ignored, is looked for in a
// contact's name, e-mail, initials and extension; unless the text is a name, its number key
// (digits, "*" and "#") is also looked for in the extension's number key, so "(20) 1-5" finds
// extension 2015. A blank text matches everyone.
class ContactQuery {
public:
    explicit ContactQuery(const QString& text);

    bool isBlank() const { return text_.isEmpty(); }
    bool matches(const Contact& contact) const;

    // How well a matching contact fits: its name or number is the text, its name begins with
    // the text, or the text stands elsewhere.
    enum class Rank { exact, prefix, contained };
    Rank rank(const Contact& contact) const;

    // The contacts that are not hidden and match, in the given order.
    QList<Contact> visibleIn(const QList<Contact>& contacts) const;
    // The same, best rank first, then by name.
    QList<Contact> rankedIn(const QList<Contact>& contacts) const;

    // For other records searched the same way: the text stands in one of their fields, or the
    // number key in one of their numbers.
    bool foundInText(const QString& field) const;
    bool foundInNumber(const QString& number) const;

private:
    QString text_;
    QString key_;
};

}  // namespace nembra
