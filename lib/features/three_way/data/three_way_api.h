#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "lib/features/account/data/kazoo/kazoo_http_client.h"
#include "lib/features/three_way/domain/three_way_models.h"
#include "lib/features/three_way/domain/three_way_transfer_result.h"

namespace nembra {

class AppLog;
class Clock;
class TimerSource;

// What the conference client borrows from the account's REST client.
struct ThreeWayApiAccess {
    // Changes whenever the signed-in session changes.
    std::function<qint64()> readAuthenticationGeneration;
    // The current access token; fails when the session ended.
    std::function<QCoro::Task<QString>()> readToken;
    // Renews the access token after the backend refused the given one, unless it was replaced.
    std::function<QCoro::Task<>(QString)> renewToken;
};

// The HTTPS JSON client of the three-way conference backend. Every operation fails with
// ThreeWayApiException, with the REST client's failure when the token cannot be read, or with
// ThreeWayFormatException when an answer is not what it must be.
//
// A request fails with "session_changed" (status 401) as soon as the signed-in session is seen
// to have changed since it began, also after a successful answer, so a sign-out never lets an
// answer for the old session through. A 401 answer renews the token once and repeats.
class ThreeWayApi {
public:
    static constexpr std::chrono::milliseconds kTimeout{10'000};

    // `timeout` bounds connecting, sending and each silence while receiving.
    ThreeWayApi(const QUrl& baseUrl, const QList<QSslCertificate>& extraAuthorities,
                ThreeWayApiAccess access, AppLog& log, Clock& clock, TimerSource& timers,
                std::chrono::milliseconds timeout = kTimeout);
    virtual ~ThreeWayApi();

    [[nodiscard]] virtual QCoro::Task<ThreeWayCapabilities> capabilities();
    [[nodiscard]] virtual QCoro::Task<ThreeWayProvisioning> provisioning();
    [[nodiscard]] virtual QCoro::Task<ThreeWayProvisioning> ensureProvisioning();
    [[nodiscard]] virtual QCoro::Task<ThreeWayProvisioning> retryProvisioning();
    // Repeated once, identically, when the first attempt got no answer at all: the backend
    // knows a request id it has seen, so the repeat finds the same operation.
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> create(QString deviceId,
                                                                QString requestId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> get(QString operationId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> attachHost(QString operationId,
                                                                    QString hostCallId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> cancel(QString operationId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> end(QString operationId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> removeParticipant(QString operationId,
                                                                           QString role,
                                                                           QString participantId);
    [[nodiscard]] virtual QCoro::Task<ThreeWayOperation> reportMerge(QString operationId,
                                                                     ThreeWayTransferResult result);

    // "operations/" and the id encoded as a URI component.
    static QString operationPath(const QString& operationId);

private:
    struct Request {
        QByteArray method = "GET";
        QString path;
        std::optional<QJsonObject> body;
    };

    [[nodiscard]] QCoro::Task<QJsonObject> send(Request request,
                                                std::optional<qint64> generation = {},
                                                bool renewalAllowed = true);
    [[nodiscard]] QCoro::Task<ThreeWayOperation> operationCall(Request request);
    [[nodiscard]] QCoro::Task<ThreeWayProvisioning> provisioningCall(Request request);
    void ensureGeneration(qint64 generation) const;
    [[noreturn]] void raiseFor(const std::exception& failure) const;

    QString baseUrl_;
    ThreeWayApiAccess access_;
    AppLog& log_;
    KazooHttpClient http_;
};

}  // namespace nembra
