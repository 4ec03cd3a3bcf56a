#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>

#include "lib/core/async/async_outcome.h"
#include "lib/features/account/data/kazoo/kazoo_api_settings.h"
#include "lib/features/account/data/kazoo/kazoo_gateway.h"
#include "lib/features/account/data/kazoo/queue_gateway.h"
#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class Clock;
class HttpTransportFailure;
class KazooHttpClient;
class SecureSessionStore;
class TimerSource;

// Query parameters in the order they are sent; values as text.
using KazooQuery = QList<std::pair<QString, QString>>;

// The one client of the account service's REST API (version 2, over HTTPS). It keeps no
// credential in memory: the token, the credentials hash and the account name are read from the
// vault for every request. Each request is fenced by the authentication generation, so that an
// answer of a replaced or signed-out session is never delivered; a 401 renews the token once per
// generation (shared by every request that met it) and retries each request once.
//
// One instance, owned by the composition root, outlives every caller. Event loop only.
class KazooApi final : public KazooGateway, public QueueGateway {
public:
    static inline const QString kServiceTag = QStringLiteral("kazoo");
    // A listing with more pages than this is refused rather than read for ever.
    static constexpr int kPageLimit = 1000;

    KazooApi(SecureSessionStore& secureStore, KazooApiSettings settings, AppLog& log,
             AppDiagnostics& diagnostics, Clock& clock, TimerSource& timers);
    ~KazooApi() override;

    KazooApi(const KazooApi&) = delete;
    KazooApi& operator=(const KazooApi&) = delete;

    qint64 authenticationGeneration() const override { return authenticationGeneration_; }
    void invalidateAuthentication() override { ++authenticationGeneration_; }

    // KazooGateway
    [[nodiscard]] QCoro::Task<UserSession> authenticate(LoginCredentials credentials) override;
    [[nodiscard]] QCoro::Task<UserSession> refreshUserSession(UserSession session) override;
    [[nodiscard]] QCoro::Task<> validateSession() override;
    [[nodiscard]] QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(
        QString accountName, QString username) override;
    [[nodiscard]] QCoro::Task<QList<Contact>> getContacts(QString accountId) override;
    [[nodiscard]] QCoro::Task<QList<UserDevice>> getDevices(QString accountId,
                                                            QString userId) override;
    [[nodiscard]] QCoro::Task<DeviceSecret> getDeviceSecret(QString accountId,
                                                            QString deviceId) override;
    [[nodiscard]] QCoro::Task<> setCallerId(QString accountId, QString number,
                                            QString userId) override;
    [[nodiscard]] QCoro::Task<> setDnd(QString accountId, bool enabled, QString userId) override;
    [[nodiscard]] QCoro::Task<OperationalSettings> getOperationalSettings(QString accountId,
                                                                          QString userId) override;
    [[nodiscard]] QCoro::Task<QList<VoicemailMessage>> getVoicemails(QString accountId,
                                                                     QString boxId) override;
    [[nodiscard]] QCoro::Task<> updateVoicemailFolder(QString accountId, QString folder,
                                                      QString boxId, QString messageId) override;
    [[nodiscard]] QCoro::Task<> deleteVoicemail(QString accountId, QString boxId,
                                                QString messageId) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> getVoicemailTranscription(
        QString accountId, QString boxId, QString messageId) override;
    [[nodiscard]] QCoro::Task<VoicemailAudio> getVoicemailAudio(QString accountId, QString boxId,
                                                                QString messageId) override;

    // QueueGateway
    [[nodiscard]] QCoro::Task<bool> isQueueAgent(QString accountId, QString userId) override;
    [[nodiscard]] QCoro::Task<QJsonValue> getQueueSessionState(QString accountId,
                                                               QString userId) override;
    [[nodiscard]] QCoro::Task<> setQueueSession(QString accountId, bool login,
                                                QString userId) override;
    [[nodiscard]] QCoro::Task<> setQueueStatus(QString accountId, QString status,
                                               QString userId) override;
    [[nodiscard]] QCoro::Task<QString> readQueueToken() override;
    [[nodiscard]] QCoro::Task<> renewQueueToken(QString refusedToken) override;

private:
    struct RequestOptions {
        QByteArray method = "GET";
        KazooQuery query;
        // The whole body, {"data": ...}.
        std::optional<QJsonObject> body;
        bool retryAfterRefresh = true;
    };
    struct Renewal {
        AsyncOutcome<QString> outcome;
        qint64 generation = 0;
    };

    // Request shapes. Coroutine calls take them from here, never as braced temporaries, which
    // g++ 12 destroys twice inside a co_await expression.
    static RequestOptions reading(KazooQuery query = KazooQuery());
    static RequestOptions writing(QByteArray method, std::optional<QJsonObject> body);

    // The answer body as an object; an empty object for a 204 without body.
    [[nodiscard]] QCoro::Task<QJsonObject> request(QString path, RequestOptions options);
    // {"data": [every item of every page]}.
    [[nodiscard]] QCoro::Task<QJsonObject> requestAllPages(QString path,
                                                           KazooQuery query = KazooQuery());
    [[nodiscard]] QCoro::Task<VoicemailAudio> requestAudio(QString path,
                                                           bool retryAfterRefresh = true);

    [[nodiscard]] QCoro::Task<> refreshTokenIfCurrent(QString refusedToken, qint64 generation);
    [[nodiscard]] QCoro::Task<QString> refreshToken(qint64 generation);
    [[nodiscard]] QCoro::Task<> runRenewal(Renewal renewal);
    [[nodiscard]] QCoro::Task<QString> performTokenRefresh(qint64 generation);

    // The user-facing failure of an exchange that brought no usable answer; `authenticating`
    // for sign-in and renewal, where a refusal means the credentials.
    static KazooApiException mapTransportError(const HttpTransportFailure& failure,
                                               bool authenticating = false);

    // The stored token under the fence: stale-session or session-expired failures.
    [[nodiscard]] QCoro::Task<QString> readTokenFor(qint64 generation);
    void ensureGeneration(qint64 generation) const;

    // PUT "/user_auth" without a token; failures are HttpTransportFailure.
    [[nodiscard]] QCoro::Task<QJsonObject> putUserAuth(QString accountName,
                                                       QString credentialsHash);
    QUrl urlFor(const QString& path, const KazooQuery& query = {}) const;
    // The read of `path` that a non-administrator may be refused: a 403 gives no items.
    [[nodiscard]] QCoro::Task<QJsonArray> listingOrNothingIfForbidden(QString path,
                                                                      KazooQuery query);

    SecureSessionStore& secureStore_;
    KazooApiSettings settings_;
    AppLog& log_;
    AppDiagnostics& diagnostics_;
    std::unique_ptr<KazooHttpClient> http_;
    std::optional<Renewal> refreshInProgress_;
    qint64 authenticationGeneration_ = 0;
};

}  // namespace nembra
