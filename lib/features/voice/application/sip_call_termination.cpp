/*
 * Turns the stack's final call state into one user-facing sentence and a failure flag. The cause
 * text is normalised first, then an ordered list of rules looks for an ordinary ending such as a
 * decline or a busy line. When none fits, a table of statuses and causes picks the failure
 * sentence. In both steps the first match wins, so the order is part of the result.
 */
#include "lib/features/voice/application/sip_call_termination.h"

#include <QSet>
#include <initializer_list>
#include <optional>

namespace nembra {

namespace {

const QString kDeclined = QStringLiteral("Call declined.");
const QString kCancelled = QStringLiteral("Call cancelled.");
const QString kNoAnswer = QStringLiteral("No answer.");
const QString kBusy = QStringLiteral("Destination busy.");
const QString kUnavailable = QStringLiteral("Destination unavailable.");
const QString kEnded = QStringLiteral("Call ended.");

// Causes that always mean something went wrong, whatever the status says.
bool isFailureCause(const QString& cause) {
    // Entries must be lower case, since from() lowercases the cause before the lookup.
    static const QSet<QString> causes{u"connection error"_qs,      u"request timeout"_qs,
                                      u"internal error"_qs,        u"webrtc error"_qs,
                                      u"authentication error"_qs,  u"no ack"_qs,
                                      u"dialog error"_qs,          u"user denied media access"_qs,
                                      u"bad media description"_qs, u"incompatible sdp"_qs,
                                      u"missing sdp"_qs,           u"rtp timeout"_qs};
    return causes.contains(cause);
}

bool statusIn(std::optional<int> status, std::initializer_list<int> codes) {
    if (!status) {
        return false;
    }
    for (int code : codes) {
        if (*status == code) {
            return true;
        }
    }
    return false;
}

// With no status the cause alone decides; a status outside the list vetoes the rule, so "rejected"
// with 500 does not count as a local decline.
bool noStatusOr(std::optional<int> status, std::initializer_list<int> codes) {
    return !status || statusIn(status, codes);
}

// The first rule that matches an ending which is not a failure, or none.
std::optional<QString> ordinaryEnding(const ortane::CallState& state, bool declined, bool answered,
                                      bool ringing, const QString& cause,
                                      std::optional<int> status) {
    const bool local = state.originator == ortane::Originator::local;
    const bool remote = state.originator == ortane::Originator::remote;
    if (declined) {
        return kDeclined;
    }
    if (local && cause == u"rejected" && noStatusOr(status, {480, 486, 600, 603})) {
        return kDeclined;
    }
    if (!answered) {
        if ((cause == u"canceled" || cause == u"cancelled") && noStatusOr(status, {100, 487})) {
            return kCancelled;
        }
        // Tested before the remote rules, so a 480 with "no answer" reads as no answer, whereas a
        // remote 480 with "unavailable" reaches the unavailable rule below.
        if ((cause == u"no answer" || cause == u"expires") && noStatusOr(status, {408, 480, 487})) {
            return kNoAnswer;
        }
        if (remote && !isFailureCause(cause)) {
            // In these remote rules a status outweighs the cause text, which counts only when no
            // status came: 486 with "rejected" is busy, while 404 with "busy" matches nothing here
            // and ends up in the failure table.
            if (statusIn(status, {486, 600}) || (!status && cause == u"busy")) {
                return kBusy;
            }
            if (statusIn(status, {603}) || (!status && cause == u"rejected")) {
                return kDeclined;
            }
            if (statusIn(status, {487})) {
                return kCancelled;
            }
            if (statusIn(status, {480}) || (!status && cause == u"unavailable")) {
                return kUnavailable;
            }
            // A 408 counts as no answer only if the leg was ringing; otherwise, with an empty
            // cause, failure() reports that the phone service did not respond.
            if (statusIn(status, {408}) && ringing) {
                return kNoAnswer;
            }
        }
    }
    // Covers answered and unanswered legs alike. An ENDED state without a status or with 200
    // passes, but one with "rtp timeout" or a status of 400 and up goes on to failure().
    if (state.state == ortane::CallStateEnum::ENDED && !isFailureCause(cause) &&
        (!status || *status < 400)) {
        return kEnded;
    }
    return std::nullopt;
}

}  // namespace

SipCallTermination SipCallTermination::from(const ortane::CallState& callState, bool declined,
                                            bool answered, bool ringing) {
    QString cause;
    std::optional<int> status;
    if (callState.cause) {
        // A missing cause becomes an empty string, which matches no cause rule; trimming and
        // lowercasing make " Busy" and "busy" the same.
        cause = QString::fromStdString(callState.cause->cause.value_or("")).trimmed().toLower();
        status = callState.cause->status_code;
    }
    if (auto description = ordinaryEnding(callState, declined, answered, ringing, cause, status)) {
        return SipCallTermination(*description, false);
    }
    return failure(status, cause);
}

SipCallTermination SipCallTermination::failure(std::optional<int> status, const QString& cause) {
    struct Row {
        std::initializer_list<int> statuses;
        std::initializer_list<const char16_t*> causes;
        bool serverError;
        const char* description;
    };
    // Rows are tried from the top, and either a listed status or a listed cause is enough. A 408
    // with "connection error" therefore gets the 408 sentence, since that row stands above the
    // connection row.
    static const Row rows[] = {
        {{},
         {u"user denied media access"},
         false,
         "Microphone access was denied. Allow microphone access and try again."},
        {{}, {u"rtp timeout"}, false, "Call audio was lost. Check your connection and try again."},
        {{},
         {u"webrtc error"},
         false,
         "Call audio could not be started. Check your audio devices and try again."},
        {{401, 407},
         {u"authentication error"},
         false,
         "Phone authentication failed. Reconnect or check your account settings."},
        {{403},
         {},
         false,
         "This call is not allowed by your phone system. Check your calling permissions."},
        {{404, 410, 424, 430, 484, 604},
         {u"not found", u"address incomplete"},
         false,
         "The number or address could not be reached. Check it and try again."},
        {{488, 606},
         {u"incompatible sdp", u"missing sdp", u"bad media description"},
         false,
         "The phone systems could not agree on an audio connection. Contact support if this "
         "continues."},
        {{408},
         {u"request timeout", u"no ack"},
         false,
         "The phone service did not respond. Check your connection and try again."},
        {{},
         {u"connection error", u"dialog error"},
         true,
         "The phone connection failed. Check your connection and try again."},
    };
    for (const Row& row : rows) {
        bool matches = statusIn(status, row.statuses) ||
                       (row.serverError && status && *status >= 500 && *status <= 599);
        for (const char16_t* rowCause : row.causes) {
            matches = matches || cause == QStringView(rowCause);
        }
        if (matches) {
            return SipCallTermination(QString::fromUtf8(row.description), true);
        }
    }
    // Reached by combinations no row knows, such as 486 with "busy" on a leg that had been
    // answered.
    return SipCallTermination(QStringLiteral("The call could not be completed. Try again."), true);
}

}  // namespace nembra
