#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nembra {

struct CloudContact;
struct CloudContactQuery;

// Words longer than this are cut for the server's search tokens.
inline constexpr qsizetype kSearchWordLimit = 20;

// NFKC, lower case, trimmed, every run of white space one blank.
QString normalizeContactSearch(const QString& text);

// The distinct words of a search: a phone-like text gives its digits as one word, anything else
// its blank-separated words; with `truncate` each is cut to 20 UTF-16 units.
QStringList contactSearchWords(const QString& text, bool truncate = true);

// The client's check of what the server selected: the group, every (cut) word among the search
// tokens, and every longer word a prefix of one of the contact's own words.
bool matchesCloudQuery(const CloudContact& contact, const CloudContactQuery& query);

// `matchesCloudQuery` with the query's words worked out once, for checking many contacts.
class CloudContactMatcher {
public:
    explicit CloudContactMatcher(const CloudContactQuery& query);
    bool matches(const CloudContact& contact) const;

private:
    std::optional<QString> groupId_;
    QStringList words_;
    QStringList longWords_;
};

// The first grapheme of the first two words, upper-cased; empty for a blank name.
QString contactInitials(const QString& name);

}  // namespace nembra
