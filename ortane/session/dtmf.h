#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/enums.h"
#include "ortane/event_manager/event_manager.h"

namespace ortane {

class IncomingRequest;
class InDialogSession;
class Logger;

// How tones are sent; every field may be left out.
struct DtmfOptions {
    // Tone length and the gap after it, in milliseconds. sendDTMF writes back the values it
    // clamped them to.
    std::optional<int> duration;
    std::optional<int> interToneGap;
    // Time from the start of one tone to the start of the next; by default the duration plus
    // the gap as given, before clamping.
    std::optional<int> sendInterval;
    // Complete header lines added to each INFO.
    std::vector<std::string> extraHeaders;
    // Hears EventOnFialed when the peer refuses a tone's INFO.
    std::shared_ptr<EventManager> eventHandlers;
};

// Whether `tone` is a tone this stack sends: 0-9, A-D, R, # or *, letters in either case.
bool isDtmfTone(char tone);

// One DTMF tone of a call: sent now, in the media (RFC 2833/4733 telephone events) or as an INFO
// of type application/dtmf-relay in the call's dialog, or read from a received INFO.
//
// What the peer makes of an INFO is emitted on the tone: EventSucceeded for a 2xx, EventOnFialed
// and EventCallFailed for a refusal (which does not end the call). A time-out, transport error or
// dialog error of the INFO ends the call. Nobody needs to keep the object; the INFO's handlers
// keep it until its answer.
class DTMF final : public EventManager, public std::enable_shared_from_this<DTMF> {
public:
    static constexpr int kDefaultDurationMs = 100;
    static constexpr int kMinDurationMs = 70;
    static constexpr int kMaxDurationMs = 6000;
    static constexpr int kDefaultInterToneGapMs = 500;
    static constexpr int kMinInterToneGapMs = 50;

    // A received tone always comes by INFO.
    DTMF(InDialogSession& session, DtmfMode mode = DtmfMode::INFO);

    // Sends one tone now, with the options' duration and gap (the defaults where none is given).
    // Throws InvalidStateError ("Invalid status: " and the state's ordinal number) unless the
    // call is confirmed or waiting for its ACK, and TypeError "Invalid tone: <tone>" for
    // anything but one character that isDtmfTone accepts. A letter is sent upper-case.
    void send(std::string_view tone, const DtmfOptions& options = {});

    // Takes a received dtmf-relay INFO: answers it 200 whatever it holds, then reads the tone
    // from its first line ("Signal=5") and the duration from its second ("Duration=160", 100
    // without one) and announces the tone on the session. A body without a readable tone is
    // logged and dropped.
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);

    DtmfMode mode() const { return mode_; }
    const std::optional<char>& tone() const { return tone_; }
    const std::optional<int>& duration() const { return duration_; }
    const std::optional<int>& interToneGap() const { return interToneGap_; }
    // The INFO of a received tone; null for a tone sent.
    const std::shared_ptr<IncomingRequest>& request() const { return request_; }

private:
    void sendInfo(InDialogSession& session, const DtmfOptions& options);
    std::shared_ptr<EventManager> infoHandlers(InDialogSession& session);

    std::weak_ptr<InDialogSession> session_;
    Logger& logger_;
    DtmfMode mode_;
    std::optional<char> tone_;
    std::optional<int> duration_;
    std::optional<int> interToneGap_;
    std::shared_ptr<IncomingRequest> request_;
    std::shared_ptr<EventManager> eventHandlers_;
};

// Announces a tone on the session: EventNewDTMF with the INFO that carried it, or with none for
// a tone being sent by INFO.
void newDTMF(InDialogSession& session, std::shared_ptr<const IncomingRequest> request);

}  // namespace ortane
