#pragma once

#include <QString>

namespace nembra::host {

// Whether `text` is a tel: or callto: link (scheme letters in any case). Only the scheme is
// checked; the App library parses the rest.
bool isPhoneLink(const QString& text);

}  // namespace nembra::host
