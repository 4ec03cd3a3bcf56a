#pragma once

#include <QString>

namespace nembra {

// The three method channels between the host program and the App library.
struct HostChannelNames {
    // Pending tel: and callto: links: "available" to the library; "getPending", "acknowledge"
    // and "chooseDefault" to the host.
    static inline const QString phoneLinks = QStringLiteral("nembra.desktop/phone_links");
    // "willSleep" and "didWake" to the library.
    static inline const QString powerEvents = QStringLiteral("nembra.desktop/power_events");
    // "show", "updateIdentity", "dismiss" and "updateStyle" to the host; "answer" and "decline"
    // to the library.
    static inline const QString incomingCallPanel =
        QStringLiteral("nembra.desktop/incoming_call_panel");
};

}  // namespace nembra
