/*
 * Tells phone links by their prefix: "TEL:123" passes, "tel" without its colon does not.
 */
#include "host/phone_link_text.h"

namespace nembra::host {

bool isPhoneLink(const QString& text) {
    return text.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive) ||
           text.startsWith(QStringLiteral("callto:"), Qt::CaseInsensitive);
}

}  // namespace nembra::host
