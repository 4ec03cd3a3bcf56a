#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

namespace nembra {

// A failure of the account service's REST client, or of the repository above it. The message is
// a complete sentence for the user; `what()` is that message alone.
class KazooApiException : public std::exception {
public:
    KazooApiException(QString message, std::optional<int> statusCode = std::nullopt,
                      bool isAuthenticationFailure = false, bool isConnectionFailure = false);

    const QString& message() const { return message_; }
    const std::optional<int>& statusCode() const { return statusCode_; }
    // The service does not, or no longer, accept the user's credentials or session.
    bool isAuthenticationFailure() const { return isAuthenticationFailure_; }
    // The service could not be reached or did not answer in time.
    bool isConnectionFailure() const { return isConnectionFailure_; }

    const char* what() const noexcept override { return utf8_.constData(); }

    // The signed-in session changed while the operation ran.
    static KazooApiException staleSession();
    // No stored token, or the service refused the session outside sign-in and renewal.
    static KazooApiException sessionExpired(int statusCode = 401);
    static KazooApiException cannotRenew();
    // The queue agent asked for the token and none is stored.
    static KazooApiException signInAgain();
    static KazooApiException invalidCredentials(int statusCode);
    static KazooApiException unreachable();
    // The service's TLS certificate did not pass the check, so nothing was sent.
    static KazooApiException certificateRefused();
    static KazooApiException queueTimedOut();
    static KazooApiException unexpectedResponse(std::optional<int> statusCode = std::nullopt);
    static KazooApiException incompleteResponse();
    static KazooApiException repeatedPage();
    static KazooApiException tooManyPages();
    static KazooApiException noAudioData();
    static KazooApiException voicemailNotUpdated();
    static KazooApiException recoveryUnreachable(std::optional<int> statusCode);
    static KazooApiException recoveryUnavailable(std::optional<int> statusCode);

private:
    QString message_;
    std::optional<int> statusCode_;
    bool isAuthenticationFailure_;
    bool isConnectionFailure_;
    QByteArray utf8_;
};

}  // namespace nembra
