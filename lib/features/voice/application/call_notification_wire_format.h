#pragma once

#include <QString>
#include <optional>

#include "lib/core/notifications/desktop_notification.h"
#include "lib/features/voice/application/call_notification_action.h"

namespace nembra {

// The desktop notification of an incoming call: its fixed identifier, texts and buttons, and
// the reading of the user's response.
struct CallNotificationWireFormat {
    static constexpr quint32 kNotificationId = 1001;
    static inline const QString kTitle = QStringLiteral("Incoming Call");
    static inline const QString kCategory = QStringLiteral("nembra.incoming-call");
    static inline const QString kAnswerAction = QStringLiteral("nembra.incoming-call.answer");
    static inline const QString kDeclineAction = QStringLiteral("nembra.incoming-call.decline");

    // The name shown for a caller: trimmed, or "Unknown" when nothing is left.
    static QString callerName(const QString& name);
    // "Call from " and the caller's name, then the number on a second line when there is one.
    static QString body(const QString& callerName, const QString& callerNumber);

    // The first post alerts (critical); an update of the shown call is a quiet re-post.
    static DesktopNotification notification(const QString& callId, const QString& callerName,
                                            const QString& callerNumber, bool firstPost);

    // An answer or decline button pressed on the notification of a call; nothing for a click on
    // the notification itself, another button or a response without call id.
    static std::optional<CallNotificationAction> decode(const NotificationResponse& response);
};

}  // namespace nembra
