/*
 * Gives account failures one exception type, with a named factory for each known case. A factory
 * pairs a fixed sentence for the user with an optional status code and two flags that callers can
 * branch on. The braced lists follow the constructor's order: message, status, authentication
 * flag, connection flag; whatever is left out means no status and false. No factory sets both
 * flags, and several set neither.
 */
#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {

// The UTF-8 copy is made from message_, not from the parameter, which has been moved from by then.
// This relies on utf8_ being declared after message_, because members are initialised in
// declaration order. The pointer from what() refers to this copy.
KazooApiException::KazooApiException(QString message, std::optional<int> statusCode,
                                     bool isAuthenticationFailure, bool isConnectionFailure)
    : message_(std::move(message)),
      statusCode_(statusCode),
      isAuthenticationFailure_(isAuthenticationFailure),
      isConnectionFailure_(isConnectionFailure),
      utf8_(message_.toUtf8()) {}

// The 401 is fixed here, not taken from a response.
KazooApiException KazooApiException::staleSession() {
    return {QStringLiteral("Your session is no longer active. Please sign in again."), 401, true};
}

KazooApiException KazooApiException::sessionExpired(int statusCode) {
    return {QStringLiteral("Your session has expired. Please sign in again."), statusCode, true};
}

KazooApiException KazooApiException::cannotRenew() {
    return {QStringLiteral("Your session cannot be renewed. Please sign in again."), 401, true};
}

// An authentication failure without a status code: callers must test the flag, since looking for
// 401 would miss this case.
KazooApiException KazooApiException::signInAgain() {
    return {QStringLiteral("Please sign in again."), std::nullopt, true};
}

KazooApiException KazooApiException::invalidCredentials(int statusCode) {
    return {QStringLiteral("Invalid username, password, or account name."), statusCode, true};
}

KazooApiException KazooApiException::unreachable() {
    return {QStringLiteral("Unable to reach Nembra. Check your connection and try again."),
            std::nullopt, false, true};
}

// Flagged as a connection failure, so it is not mistaken for rejected credentials.
KazooApiException KazooApiException::certificateRefused() {
    return {QStringLiteral("The certificate of the Nembra account server was refused, so Nembra "
                           "did not connect. Check your computer’s date and time, or ask your "
                           "administrator to check the server’s certificate."),
            std::nullopt, false, true};
}

KazooApiException KazooApiException::queueTimedOut() {
    return {QStringLiteral("Queue request timed out. Please try again."), std::nullopt, false,
            true};
}

// With 502 the sentence ends in "(502)." and the code is kept; without a status the brackets are
// left out too. Neither flag is set.
KazooApiException KazooApiException::unexpectedResponse(std::optional<int> statusCode) {
    if (statusCode) {
        return {QStringLiteral("Nembra returned an unexpected response (%1).").arg(*statusCode),
                statusCode};
    }
    return {QStringLiteral("Nembra returned an unexpected response.")};
}

KazooApiException KazooApiException::incompleteResponse() {
    return {QStringLiteral("Nembra returned an incomplete response.")};
}

KazooApiException KazooApiException::repeatedPage() {
    return {QStringLiteral("Nembra returned a repeated page. Please try refreshing again.")};
}

KazooApiException KazooApiException::tooManyPages() {
    return {QStringLiteral("Nembra returned too many pages. Please try refreshing again.")};
}

KazooApiException KazooApiException::noAudioData() {
    return {QStringLiteral("This voicemail has no audio data.")};
}

KazooApiException KazooApiException::voicemailNotUpdated() {
    return {QStringLiteral("The voicemail could not be updated. Please refresh and try again.")};
}

// Unlike unreachable(), this can carry a status code, so a connection failure does not imply that
// the status is empty.
KazooApiException KazooApiException::recoveryUnreachable(std::optional<int> statusCode) {
    return {
        QStringLiteral("Unable to reach password recovery. Check your connection and try again."),
        statusCode, false, true};
}

KazooApiException KazooApiException::recoveryUnavailable(std::optional<int> statusCode) {
    return {QStringLiteral("Password recovery is temporarily unavailable. Please try again."),
            statusCode};
}

}  // namespace nembra
