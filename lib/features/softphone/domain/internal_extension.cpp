/*
 * Counts digits past the separators and gives up at any other character: "(20) 1-5" counts four
 * and passes, "+2015" fails at the plus, and an empty text counts zero and fails.
 */
#include "lib/features/softphone/domain/internal_extension.h"

namespace nembra {
namespace {

bool isDialSeparator(QChar c) {
    return c.isSpace() || c == u'(' || c == u')' || c == u'.' || c == u'-';
}

}  // namespace

bool isInternalExtension(QStringView number) {
    int digits = 0;
    for (const QChar c : number) {
        if (isDialSeparator(c)) {
            continue;
        }
        if (c < u'0' || c > u'9') {
            return false;
        }
        ++digits;
    }
    return digits >= 3 && digits <= 5;
}

}  // namespace nembra
