/*
 * Turns calls on the panel channel into calls on the panel controller and gives each call one
 * reply. Arguments are read in full before the panel is touched, so an incomplete identity changes
 * nothing. Only show and updateStyle can answer with an error of their own; updateIdentity and
 * dismiss report success even when they had no effect.
 */
#include "host/incoming_call_panel_handler.h"

#include "host/incoming_call_panel_controller.h"

namespace nembra::host {
namespace {

struct CallIdentity {
    QString callId;
    QString callerName;
    QString callerNumber;
};

// The three texts of a "show" or "updateIdentity" map; nothing when one is missing or no text.
std::optional<CallIdentity> readIdentity(const ChannelValue& argument) {
    // Null stands for a missing key as well as for a value that is no text, so one test below
    // covers both. An empty text passes, and the controller then shows an empty name as "Unknown".
    const auto text = [&argument](const char* key) -> const QString* {
        const ChannelValue* value = argument.find(QString::fromLatin1(key));
        return value == nullptr ? nullptr : value->text();
    };
    const QString* callId = text("callId");
    const QString* callerName = text("callerName");
    const QString* callerNumber = text("callerNumber");
    if (callId == nullptr || callerName == nullptr || callerNumber == nullptr) {
        return std::nullopt;
    }
    return CallIdentity{*callId, *callerName, *callerNumber};
}

}  // namespace

IncomingCallPanelHandler::IncomingCallPanelHandler(IncomingCallPanelController* panel,
                                                   Surroundings surroundings)
    : panel_(panel), surroundings_(std::move(surroundings)) {}

// show and updateStyle get the responder and reply themselves; for the other two the reply is sent
// here, and adding one inside them would answer twice.
void IncomingCallPanelHandler::handle(const MethodCall& call, const MethodResponder& responder) {
    if (call.method == QStringLiteral("show")) {
        show(call.argument, responder);
    } else if (call.method == QStringLiteral("updateIdentity")) {
        updateIdentity(call.argument);
        responder.success();
    } else if (call.method == QStringLiteral("dismiss")) {
        if (panel_ != nullptr) {
            panel_->dismiss();
        }
        responder.success();
    } else if (call.method == QStringLiteral("updateStyle")) {
        updateStyle(call.argument, responder);
    } else {
        responder.notImplemented();
    }
}

void IncomingCallPanelHandler::show(const ChannelValue& argument,
                                    const MethodResponder& responder) {
    const auto identity = readIdentity(argument);
    if (!identity) {
        responder.error(QStringLiteral("invalid_arguments"),
                        QStringLiteral("Incoming call details are incomplete."));
        return;
    }
    // Comes after the argument check, so a rejected call logs no settings, but before the panel
    // test, so they are logged without a panel too.
    if (surroundings_.logNotificationSettings) {
        surroundings_.logNotificationSettings();
    }
    if (panel_ != nullptr) {
        // Asked anew on each show, so the panel follows the main window to another screen. Without
        // a screen, or without the function, the controller gets no area.
        const auto screen = surroundings_.screenArea ? surroundings_.screenArea() : std::nullopt;
        panel_->show(identity->callId, identity->callerName, identity->callerNumber, screen);
    }
    responder.success();
}

// An incomplete map is ignored, and whatever is shown stays.
void IncomingCallPanelHandler::updateIdentity(const ChannelValue& argument) {
    const auto identity = readIdentity(argument);
    if (identity && panel_ != nullptr) {
        panel_->updateIdentity(identity->callId, identity->callerName, identity->callerNumber);
    }
}

void IncomingCallPanelHandler::updateStyle(const ChannelValue& argument,
                                           const MethodResponder& responder) {
    // Only an argument that is no map is an error. A map that gives no palette keeps the present
    // colors and still gets a success reply.
    if (argument.map() == nullptr) {
        responder.error(QStringLiteral("invalid_arguments"),
                        QStringLiteral("Incoming call panel colors are incomplete."));
        return;
    }
    if (panel_ != nullptr) {
        if (const auto palette = IncomingCallPanelPalette::fromChannelValue(argument)) {
            panel_->setPalette(*palette);
        }
    }
    responder.success();
}

}  // namespace nembra::host
