/*
 * Sends a single DTMF tone, through the media engine or as an INFO request, and reads one from a
 * received INFO. send checks the call state and the tone, stores the tone's values and then
 * chooses the path; sendInfo builds the request from those stored values, and infoHandlers turns
 * its answer into events on the tone. init_incoming goes the other way, from the body's lines to
 * the stored tone. Both INFO directions announce the tone through newDTMF.
 */
#include "ortane/session/dtmf.h"

#include <cctype>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/status_codes.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/dtmf_sender.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/in_dialog_session.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What follows "<name>=" at the start of a dtmf-relay line, with at most `maxBlanks` white-space
// characters on either side of the "="; none when the line does not start so.
std::optional<std::string_view> fieldValue(std::string_view line, std::string_view name,
                                           std::size_t maxBlanks) {
    if (!line.starts_with(name)) {
        return std::nullopt;
    }
    line.remove_prefix(name.size());
    auto skipBlanks = [maxBlanks](std::string_view& text) {
        for (std::size_t skipped = 0; skipped < maxBlanks && !text.empty() && isSpace(text.front());
             ++skipped) {
            text.remove_prefix(1);
        }
    };
    // With maxBlanks 1, "Duration =160" passes, but with two spaces before the "=" one is left
    // over and the line is refused.
    skipBlanks(line);
    if (line.empty() || line.front() != '=') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    skipBlanks(line);
    return line;
}

// The tone of a dtmf-relay body's first line: "Signal", "=" with any white space around it, then
// one of 0-9, A-D, # or * (case respected). Whatever follows is ignored.
std::optional<char> signalOf(std::string_view line) {
    // npos is the largest std::size_t, so the number of blanks is in effect unlimited.
    const auto value = fieldValue(line, "Signal", std::string_view::npos);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    const char tone = value->front();
    if (isDigit(tone) || (tone >= 'A' && tone <= 'D') || tone == '#' || tone == '*') {
        return tone;
    }
    return std::nullopt;
}

// The duration of a dtmf-relay body's second line: "Duration", "=" with at most one white-space
// character on each side, then the first one to four digits.
std::optional<int> durationOf(std::string_view line) {
    const auto value = fieldValue(line, "Duration", 1);
    if (!value) {
        return std::nullopt;
    }
    int duration = 0;
    std::size_t digits = 0;
    // Four digits at most keep the sum far from overflow: "160\r" gives 160 and stops at the
    // carriage return, "16000" gives 1600.
    for (; digits < 4 && digits < value->size() && isDigit((*value)[digits]); ++digits) {
        duration = duration * 10 + ((*value)[digits] - '0');
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return duration;
}

// The body's lines, split at each line feed; a carriage return stays with its line.
std::vector<std::string_view> linesOf(std::string_view body) {
    // There is at least one line, even for an empty body, so callers may use front(). The views
    // point into the body, which must outlive them. "Signal=5\r\nDuration=160" becomes
    // "Signal=5\r" and "Duration=160".
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(body.substr(start));
            return lines;
        }
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

bool isDtmfTone(char tone) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(tone)));
    return isDigit(tone) || (upper >= 'A' && upper <= 'D') || upper == 'R' || tone == '#' ||
           tone == '*';
}

void newDTMF(InDialogSession& session, std::shared_ptr<const IncomingRequest> request) {
    session.ua().logger().d("newDTMF()");
    EventNewDTMF event;
    event.request = std::move(request);
    session.eventManager().emit(event);
}

// The session is held weakly, so a tone waiting for its INFO's answer does not itself keep the
// call's session alive. The logger is held by reference and must outlive the tone.
DTMF::DTMF(InDialogSession& session, DtmfMode mode)
    : EventManager(session.ua().logger()),
      session_(session.weakSession()),
      logger_(session.ua().logger()),
      mode_(mode) {}

void DTMF::send(std::string_view tone, const DtmfOptions& options) {
    // The locked pointer keeps the session alive until send returns. A session already gone is
    // reported as a terminated one.
    auto session = session_.lock();
    if (!session) {
        throw InvalidStateError("Invalid status: " +
                                std::to_string(static_cast<int>(RtcSessionState::terminated)));
    }
    const RtcSessionState state = session->state();
    if (state != RtcSessionState::confirmed && state != RtcSessionState::waitingForAck) {
        throw InvalidStateError("Invalid status: " + std::to_string(static_cast<int>(state)));
    }
    // Falls back to an empty set of handlers, so infoHandlers can emit on it without a null check.
    eventHandlers_ =
        options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>(logger_);
    if (tone.size() != 1 || !isDtmfTone(tone.front())) {
        throw TypeError("Invalid tone: " + std::string(tone));
    }
    tone_ = static_cast<char>(std::toupper(static_cast<unsigned char>(tone.front())));
    duration_ = options.duration.value_or(kDefaultDurationMs);
    interToneGap_ = options.interToneGap.value_or(kDefaultInterToneGapMs);

    if (mode_ == DtmfMode::INFO) {
        sendInfo(*session, options);
        return;
    }
    DtmfSender* sender = session->dtmfSender();
    // Without an audio sender the tone is only logged: the caller sees no exception and no event.
    if (sender == nullptr) {
        logger_.d("no audio sender: DTMF " + std::string(1, *tone_) + " not sent");
        return;
    }
    // The fallback applies to this tone alone; mode() keeps reporting the mode it was made with.
    if (!sender->canInsertDTMF()) {
        logger_.d("the peer accepted no telephone event: DTMF " + std::string(1, *tone_) +
                  " goes by INFO");
        sendInfo(*session, options);
        return;
    }
    if (!sender->insertDTMF(std::string(1, *tone_), *duration_, *interToneGap_)) {
        logger_.w("the media engine refused DTMF " + std::string(1, *tone_));
    }
}

// Needs tone_ and duration_ to be set, as send does before either call; both are dereferenced here
// without a check.
void DTMF::sendInfo(InDialogSession& session, const DtmfOptions& options) {
    DialogRequestOptions info;
    info.extraHeaders = options.extraHeaders;
    info.extraHeaders.push_back("Content-Type: application/dtmf-relay");
    info.body =
        "Signal=" + std::string(1, *tone_) + "\r\n" + "Duration=" + std::to_string(*duration_);
    info.eventHandlers = infoHandlers(session);
    // The null request tells listeners that the tone is outgoing. The announcement comes before
    // the INFO is handed to the session.
    newDTMF(session, nullptr);
    session.sendRequest(SipMethod::INFO, std::move(info));
}

// Adds the two answer handlers to the set the session supplies for ending the call.
// shared_from_this needs the tone to be owned by a shared_ptr, so a DTMF on the stack cannot send
// by INFO; without an owner it throws std::bad_weak_ptr.
std::shared_ptr<EventManager> DTMF::infoHandlers(InDialogSession& session) {
    auto handlers = session.callEndingHandlers();
    // The handlers keep the tone until its INFO is answered.
    auto self = shared_from_this();
    handlers->on<EventOnSuccessResponse>([self](const EventOnSuccessResponse& event) {
        EventSucceeded succeeded;
        succeeded.response = event.response;
        self->emit(succeeded);
    });
    handlers->on<EventOnErrorResponse>([self](const EventOnErrorResponse& event) {
        // An event without a response is reported as status 0 with an empty reason.
        const int status = event.response ? event.response->status_code.value_or(0) : 0;
        const std::string reason = event.response ? event.response->reason_phrase.value_or("") : "";
        self->logger_.e("Failed to send DTMF " + std::string(1, self->tone_.value_or('?')) +
                        ": the peer answered " + std::to_string(status) + " " + reason);
        // The handlers given in the options hear only EventOnFialed, while listeners on the tone
        // itself hear that and then EventCallFailed with the cause.
        self->eventHandlers_->emit(EventOnFialed{});
        self->emit(EventOnFialed{});
        EventCallFailed failed;
        failed.originator = Originator::remote;
        failed.cause = ErrorCause{status, std::string(sipErrorCause(status)), reason};
        self->emit(failed);
    });
    return handlers;
}

void DTMF::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    request_ = request;
    // The reply comes before the body is read, so the peer gets its 200 even for a body that is
    // dropped below.
    request->reply(200);
    if (!request->body.empty()) {
        const std::vector<std::string_view> lines = linesOf(request->body);
        tone_ = signalOf(lines.front());
        if (lines.size() >= 2) {
            duration_ = durationOf(lines[1]);
        }
    }
    // Covers an empty body, a missing second line and an unreadable one alike.
    if (!duration_) {
        duration_ = kDefaultDurationMs;
    }
    if (!tone_) {
        logger_.d("invalid INFO DTMF received, discarded");
        return;
    }
    // If the session is already gone, the tone stays readable on this object but is announced to
    // nobody.
    if (auto session = session_.lock()) {
        newDTMF(*session, request);
    }
}

}  // namespace ortane
