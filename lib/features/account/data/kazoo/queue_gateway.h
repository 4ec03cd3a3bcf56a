#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

namespace nembra {

// The account service as the queue agent sees it. Every operation fails with KazooApiException.
class QueueGateway {
public:
    virtual ~QueueGateway() = default;

    [[nodiscard]] virtual QCoro::Task<bool> isQueueAgent(QString accountId, QString userId) = 0;
    // The "data" value of the agent's status answer unchanged (an object or a status text), for
    // the queue agent's session parser.
    [[nodiscard]] virtual QCoro::Task<QJsonValue> getQueueSessionState(QString accountId,
                                                                       QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<> setQueueSession(QString accountId, bool login,
                                                        QString userId) = 0;
    // "away" goes with an empty reason.
    [[nodiscard]] virtual QCoro::Task<> setQueueStatus(QString accountId, QString status,
                                                       QString userId) = 0;

    // The stored access token; "Please sign in again." when there is none.
    [[nodiscard]] virtual QCoro::Task<QString> readQueueToken() = 0;
    // Renews the token after the service refused `refusedToken`, unless it was already replaced;
    // callers then read the token again.
    [[nodiscard]] virtual QCoro::Task<> renewQueueToken(QString refusedToken) = 0;
};

}  // namespace nembra
