#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "lib/core/platform/channel_value.h"
#include "lib/core/platform/method_channel.h"
#include "lib/core/time/clock.h"

namespace nembra::host {

class DefaultLinkHandler;
class HostLog;

// Keeps the tel: and callto: links opened with the program until the App library has taken
// them: at most 8 at a time, numbered "1", "2", ... in arrival order, stamped with their arrival
// time. The library fetches them with "getPending" and removes those it handled with
// "acknowledge" on the phone-link channel; "available" tells it that links wait. Nothing is kept
// on disk. Make it with std::make_shared: the channel's handler holds it weakly.
class DesktopPhoneLinkInbox : public std::enable_shared_from_this<DesktopPhoneLinkInbox> {
public:
    static constexpr int kMaximumPending = 8;
    static constexpr qsizetype kMaximumLinkBytes = 2048;

    DesktopPhoneLinkInbox(const Clock& clock, HostLog& log, DefaultLinkHandler& defaultHandler);

    // Takes one opened link. A link that is empty, over 2048 UTF-8 bytes, holds U+0000, or
    // arrives while 8 wait is dropped: the reason is logged and the library is told with
    // "dropped" and the text to show.
    void receive(const QString& link);

    // Opens the phone-link channel on `messenger`, replacing an earlier one, and announces
    // links that already wait.
    void attach(ChannelMessenger messenger);

    // The pending entries, oldest first: maps of "id", "uri" and "receivedAt".
    const ChannelValue::List& entries() const { return entries_; }

private:
    void handle(const MethodCall& call, const MethodResponder& responder);
    void acknowledge(const ChannelValue& ids);
    void chooseDefault(const MethodResponder& responder);
    struct Drop {
        QString reason;   // for the log
        QString message;  // for the user
    };
    // Why `link` cannot be taken now, or nothing.
    std::optional<Drop> dropFor(const QString& link) const;

    const Clock& clock_;
    HostLog& log_;
    DefaultLinkHandler& defaultHandler_;
    ChannelValue::List entries_;
    quint64 sequence_ = 0;
    std::unique_ptr<MethodChannel> channel_;
};

}  // namespace nembra::host
