#pragma once

#include <QRect>
#include <functional>
#include <optional>

#include "lib/core/platform/method_call.h"
#include "lib/core/platform/method_responder.h"

namespace nembra::host {

class IncomingCallPanelController;

// Answers the App library's calls on the incoming-call panel channel: "show",
// "updateIdentity", "dismiss" and "updateStyle" act on the panel; other names are not
// implemented.
class IncomingCallPanelHandler {
public:
    struct Surroundings {
        // The usable area of the screen that holds the main window, if any.
        std::function<std::optional<QRect>()> screenArea;
        // Writes the desktop's notification settings to the host's log; called on each "show".
        std::function<void()> logNotificationSettings;
    };

    // `panel` may be null: the calls are then answered without effect.
    IncomingCallPanelHandler(IncomingCallPanelController* panel, Surroundings surroundings);

    void handle(const MethodCall& call, const MethodResponder& responder);

private:
    void show(const ChannelValue& argument, const MethodResponder& responder);
    void updateIdentity(const ChannelValue& argument);
    void updateStyle(const ChannelValue& argument, const MethodResponder& responder);

    IncomingCallPanelController* panel_;
    Surroundings surroundings_;
};

}  // namespace nembra::host
