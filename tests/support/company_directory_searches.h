#pragma once

#include <QList>
#include <QStringList>

#include "lib/features/softphone/domain/contact.h"

namespace nembra::testing {

// A small company directory and what each kind of typed search finds in it, shared by the
// search of every screen that looks for a colleague: the rule is one, only the order and the
// blank search differ by screen.
inline QList<Contact> searchDirectory() {
    const auto person = [](const char* id, const char* name, const char* initials,
                           const char* extension, const char* email = "", bool hidden = false) {
        return Contact({.id = id,
                        .name = name,
                        .extension = extension,
                        .initials = initials,
                        .email = email,
                        .isHidden = hidden});
    };
    return {person("1", "Ann Lee", "AL", "201", "ann.lee@nembra.test"),
            person("2", "Bo Ark", "BA", "2015", "bo@nembra.test"),
            person("3", "Zed  Annton", "ZA", "(301) 5-55"),
            person("4", "Hidden Ann", "HA", "401", "", true),
            person("5", "Ann", "A", "+15552010"),
            person("6", "Cy Ops", "CO", "*72")};
}

struct DirectorySearch {
    const char* kind;
    const char* text;
    // The visible contacts found, in the directory's order.
    QStringList found;
};

inline const QList<DirectorySearch>& directorySearches() {
    static const QList<DirectorySearch> searches{
        {"part of a name, any case", "ANN", {"1", "3", "5"}},
        {"blanks folded on both sides", "  zed   annton ", {"3"}},
        {"e-mail", "nembra.test", {"1", "2"}},
        {"initials", "ba", {"2"}},
        {"extension digits", "201", {"1", "2", "5"}},
        {"number with brackets, blanks and dashes", "(20) 1-5", {"2"}},
        {"number against a decorated extension", "+1 555", {"3", "5"}},
        {"star and hash keys", "*7", {"6"}},
        {"digits in a name are no number", "bo 2", {}},
        {"a hidden colleague", "401", {}},
        {"nobody", "nobody", {}},
    };
    return searches;
}

}  // namespace nembra::testing
