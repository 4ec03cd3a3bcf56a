#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/diagnostics/diagnostic_http_interceptor.h"
#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/network/http_memory_release.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/cloud/data/cloud_settings.h"
#include "lib/features/cloud/data/firebase_endpoints.h"
#include "lib/features/cloud/data/firebase_request.h"
#include "lib/features/cloud/data/firebase_user_scope.h"

class QNetworkAccessManager;

namespace nembra {

class AppLog;
class Clock;
class TimerSource;

// Turns the account service's access token into a cloud identity and sends every cloud request
// with it. The first request of a user asks the project's account-bootstrap function for a
// custom token (with the access token as proof), signs in with it at the identity service, and
// checks there that the identity is exactly that user; the identity token is then reused until
// 60 s before it expires and renewed with the refresh token. A 401 from a cloud service forces
// one renewal and one retry.
//
// Everything is scoped to the signed-in user (`setSession`); a change of user cancels the old
// scope's requests and refuses their results. All failures are CloudContactsException. Tokens
// live in memory only and are registered with the log's redactor as they arrive, as is the API
// key; logged failures name the service path, never an address with its query, a header or a
// body.
//
// One instance, shared by the cloud contacts and avatar clients. Event loop only.
class FirebaseUserClient {
public:
    static inline const QString kServiceTag = QStringLiteral("firebase");
    // Seconds before the service's expiry at which an identity token is no longer used.
    static constexpr int kExpiryMarginSeconds = 60;
    static constexpr int kDefaultLifetimeSeconds = 3600;

    // Reads the account service's access token.
    using TokenReader = std::function<QCoro::Task<QString>()>;
    // Renews it after a service refused the given token.
    using TokenRenewer = std::function<QCoro::Task<>(QString refusedToken)>;

    FirebaseUserClient(FirebaseContactsConfig config, FirebaseEndpoints endpoints,
                       TokenReader readKazooToken, TokenRenewer renewKazooToken, AppLog& log,
                       Clock& clock, TimerSource& timers);
    ~FirebaseUserClient();

    FirebaseUserClient(const FirebaseUserClient&) = delete;
    FirebaseUserClient& operator=(const FirebaseUserClient&) = delete;

    // Fails with "Sign in to access cloud contacts." when nobody is signed in.
    FirebaseUserScopePtr current() const;
    // The same account and user keep their scope and tokens; anything else cancels it.
    void setSession(std::optional<UserSession> session);
    // Fails with "The signed-in account has changed." unless `scope` is current and live.
    void check(const FirebaseUserScopePtr& scope) const;

    // Sends one request with the scope's identity token. A status from 200 to 299 (or 404 with
    // `allowNotFound`) is an answer; anything else fails.
    [[nodiscard]] QCoro::Task<FirebaseHttpAnswer> request(FirebaseUserScopePtr scope, QUrl address,
                                                          FirebaseRequestOptions options = {});
    // A request below the project's documents root; `path` is appended after "/", or directly
    // when it begins with ":". Gives the decoded body, or none for a tolerated 404.
    [[nodiscard]] QCoro::Task<std::optional<QJsonValue>> firestoreRequest(
        FirebaseUserScopePtr scope, QString path, FirestoreRequestOptions options = {});
    QUrl firestoreAddress(const QString& path) const;

    // Drops the scope and aborts every exchange in flight; the client sends nothing afterwards.
    void dispose();

    const FirebaseContactsConfig& config() const { return config_; }

private:
    struct Exchange;

    [[nodiscard]] QCoro::Task<QString> token(FirebaseUserScopePtr scope, bool refresh = false);
    [[nodiscard]] QCoro::Task<> runAuthentication(FirebaseUserScopePtr scope,
                                                  AsyncOutcome<QString> outcome);
    [[nodiscard]] QCoro::Task<QString> authenticate(FirebaseUserScopePtr scope);
    [[nodiscard]] QCoro::Task<std::optional<QString>> refreshGrant(FirebaseUserScopePtr scope);
    [[nodiscard]] QCoro::Task<QString> bootstrap(FirebaseUserScopePtr scope);
    [[nodiscard]] QCoro::Task<QString> signIn(FirebaseUserScopePtr scope, QString customToken);

    // One exchange with a cloud service; a failing status or no answer throws an HTTP failure.
    [[nodiscard]] QCoro::Task<FirebaseHttpAnswer> send(FirebaseUserScopePtr scope,
                                                       Exchange exchange);
    [[nodiscard]] QCoro::Task<QJsonObject> postIdentityService(FirebaseUserScopePtr scope,
                                                               QString path, FirebaseBody body);

    bool isCurrent(const FirebaseUserScopePtr& scope) const;
    void storeTokens(FirebaseUserScope& scope, const QString& idToken, const QString& refreshToken,
                     const QJsonValue& lifetime);
    void logFailure(LogSeverity severity, const QString& operation, const QString& failure);

    FirebaseContactsConfig config_;
    FirebaseEndpoints endpoints_;
    QSslConfiguration tls_;
    TokenReader readKazooToken_;
    TokenRenewer renewKazooToken_;
    AppLog& log_;
    Clock& clock_;
    TimerSource& timers_;
    HttpMemoryRelease memoryRelease_{timers_};
    std::unique_ptr<QNetworkAccessManager> http_;
    DiagnosticHttpInterceptor interceptor_;
    FirebaseUserScopePtr scope_;
    bool closed_ = false;
    Lifetime lifetime_;
};

}  // namespace nembra
