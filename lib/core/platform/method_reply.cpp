/*
 * Renders a reply as text, testing for success, then error, and taking what is left as not
 * implemented.
 */
#include "lib/core/platform/method_reply.h"

namespace nembra {

QString MethodReply::debugText() const {
    if (const ChannelValue* success = value()) {
        return QStringLiteral("success ") + success->debugText();
    }
    if (const MethodError* failure = error()) {
        // The three texts are filled in one pass, so a %1 inside the message stays as it is.
        return QStringLiteral("error \"%1\": %2 %3")
            .arg(failure->code, failure->message, failure->details.debugText());
    }
    return QStringLiteral("not implemented");
}

}  // namespace nembra
