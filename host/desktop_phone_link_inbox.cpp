/*
 * Queues opened links in memory and serves them over a method channel. receive checks a link,
 * appends an entry and announces it; the other side fetches the list with getPending, and entries
 * leave only through acknowledge, so a fetch can be repeated without losing any. Before attach,
 * links gather without an announcement. chooseDefault does not touch the queue: it asks the
 * desktop to set the handler of tel: and then of callto:.
 */
#include "host/desktop_phone_link_inbox.h"

#include <set>

#include "host/default_link_handler.h"
#include "host/host_log.h"
#include "lib/core/platform/host_channel_names.h"

namespace nembra::host {
namespace {

const QString kInvalidLink = QStringLiteral("Invalid phone link.");
const QString kAlreadyWaiting =
    QStringLiteral("A phone link is already waiting. Cancel it before opening another.");

// Gives an empty string when the id is missing or no text; entries made by receive have a number
// as text.
QString entryId(const ChannelValue& entry) {
    const ChannelValue* id = entry.find(QStringLiteral("id"));
    const QString* text = id == nullptr ? nullptr : id->text();
    return text == nullptr ? QString() : *text;
}

}  // namespace

DesktopPhoneLinkInbox::DesktopPhoneLinkInbox(const Clock& clock, HostLog& log,
                                             DefaultLinkHandler& defaultHandler)
    : clock_(clock), log_(log), defaultHandler_(defaultHandler) {}

// Faults of the link itself are tested before the full queue, so an empty link is reported as
// invalid even while 8 wait.
std::optional<DesktopPhoneLinkInbox::Drop> DesktopPhoneLinkInbox::dropFor(
    const QString& link) const {
    if (link.isEmpty()) {
        return Drop{QStringLiteral("it is empty"), kInvalidLink};
    }
    // Counts UTF-8 bytes, not QString's UTF-16 units: 1025 times "é" is 2050 bytes and too long.
    if (link.toUtf8().size() > kMaximumLinkBytes) {
        return Drop{QStringLiteral("it is longer than %1 bytes").arg(kMaximumLinkBytes),
                    kInvalidLink};
    }
    if (link.contains(QChar(u'\0'))) {
        return Drop{QStringLiteral("it holds a NUL character"), kInvalidLink};
    }
    if (entries_.size() >= kMaximumPending) {
        return Drop{QStringLiteral("%1 links are already waiting").arg(kMaximumPending),
                    kAlreadyWaiting};
    }
    return std::nullopt;
}

void DesktopPhoneLinkInbox::receive(const QString& link) {
    if (const auto drop = dropFor(link)) {
        // The link itself stays out of the log: it may carry a private number.
        log_.write(QStringLiteral("[PhoneLinks] dropped a link: ") + drop->reason);
        if (channel_) {
            channel_->invoke(QStringLiteral("dropped"),
                             ChannelValue::Map{{QStringLiteral("message"), drop->message}});
        }
        return;
    }
    // Numbers are not reused: after 1 and 2 are acknowledged the next link is 3, so a repeated
    // acknowledge cannot remove a newer link. Dropped links use up no number.
    ++sequence_;
    ChannelValue::Map entry{
        {QStringLiteral("id"), QString::number(sequence_)},
        {QStringLiteral("uri"), link},
        {QStringLiteral("receivedAt"), qint64{clock_.now().toMSecsSinceEpoch()}},
    };
    entries_.emplace_back(std::move(entry));
    log_.write(QStringLiteral("[PhoneLinks] link %1 waits (%2 pending)")
                   .arg(sequence_)
                   .arg(entries_.size()));
    // Announced after the entry is stored, so a getPending sent in response finds it.
    if (channel_) {
        channel_->invoke(QStringLiteral("available"));
    }
}

void DesktopPhoneLinkInbox::attach(ChannelMessenger messenger) {
    channel_ = std::make_unique<MethodChannel>(std::move(messenger), HostChannelNames::phoneLinks);
    // weak_from_this works only once a shared_ptr owns the inbox, so this cannot move into the
    // constructor.
    channel_->setHandler(weak_from_this(),
                         [](DesktopPhoneLinkInbox& inbox, const MethodCall& call,
                            const MethodResponder& responder) { inbox.handle(call, responder); });
    // One announcement is enough for several links, since getPending returns the whole list.
    if (!entries_.empty()) {
        channel_->invoke(QStringLiteral("available"));
    }
}

void DesktopPhoneLinkInbox::handle(const MethodCall& call, const MethodResponder& responder) {
    if (call.method == QStringLiteral("getPending")) {
        responder.success(entries_);
    } else if (call.method == QStringLiteral("acknowledge")) {
        acknowledge(call.argument);
        responder.success();
    } else if (call.method == QStringLiteral("chooseDefault")) {
        chooseDefault(responder);
    } else {
        responder.notImplemented();
    }
}

// With 1, 2 and 3 waiting, the list ["1", "3", 7] leaves 2: the number 7 is no text and is
// skipped. Unknown ids do nothing, and an argument that is no list removes nothing.
void DesktopPhoneLinkInbox::acknowledge(const ChannelValue& ids) {
    std::set<QString> handled;
    if (const ChannelValue::List* list = ids.list()) {
        for (const ChannelValue& id : *list) {
            if (const QString* text = id.text()) {
                handled.insert(*text);
            }
        }
    }
    std::erase_if(entries_, [&handled](const ChannelValue& entry) {
        return handled.contains(entryId(entry));
    });
}

void DesktopPhoneLinkInbox::chooseDefault(const MethodResponder& responder) {
    // The second scheme is asked only once the first is set; its failure is a success reply.
    defaultHandler_.makeDefault(QStringLiteral("tel"), [this, self = weak_from_this(),
                                                        responder](bool telSet) {
        if (!telSet) {
            responder.error(QStringLiteral("default_failed"),
                            QStringLiteral("Default selection was not completed."));
            return;
        }
        // The answer comes later, when the inbox may be gone, and defaultHandler_ is reached
        // through it. As tel: is set by then, the reply is still a success, without a text.
        if (self.expired()) {
            responder.success();
            return;
        }
        // Captures the responder alone, so this callback needs no such check.
        defaultHandler_.makeDefault(QStringLiteral("callto"), [responder](bool calltoSet) {
            responder.success(
                calltoSet ? QStringLiteral("Nembra handles phone links.")
                          : QStringLiteral(
                                "Nembra handles tel: links; callto: selection was not completed."));
        });
    });
}

}  // namespace nembra::host
