#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>

#include "support/local_https_server.h"

namespace nembra::testing {

// The three-way conference backend over HTTPS, for tests. It answers capabilities and
// provisioning as scripted and keeps conference operations that walk through their states: a
// create makes one "armed" (the same one again for a request id it has seen), attaching the host
// makes it "host_present", cancel and end close it as "complete". Tests move an operation on
// with `setState` as the SIP side would (the added caller joining: "consulting"; the original:
// "merged"). Every change raises the operation's version.
class FakeConferenceBackend {
public:
    struct Operation {
        QString id;
        QString requestId;
        QString deviceId;
        QString state;
        int version = 1;
        QJsonArray participants;
    };

    explicit FakeConferenceBackend(QSslConfiguration tls);

    bool listen() { return server_.listen(); }
    QUrl baseUrl() const { return server_.baseUrl(); }
    LocalHttpsServer& server() { return server_; }

    bool enabled = true;
    bool directConsult = true;
    bool provisioningReady = true;
    QString provisioningState = QStringLiteral("ready");
    // The state and readiness a provisioning retry leaves behind.
    bool retryMakesReady = true;
    // When set, answers with this status and {"error": createError}.
    std::optional<int> createStatus;
    QString createError = QStringLiteral("create_refused");
    // Creates that get no answer at all, counted down per request.
    int hangingCreates = 0;
    QString mode = QStringLiteral("direct_consult_v2");
    QString bridgeUri = QStringLiteral("sip:bridge-7@conference.example");
    QString stateAfterCreate = QStringLiteral("armed");
    QString stateAfterHost = QStringLiteral("host_present");
    // The device of created operations; the requesting device when empty.
    QString ownerDevice;
    // Whether cancel and end close the operation.
    bool closesOnRequest = true;
    // Whether hanging up a participant takes it out of the operation.
    bool removalTakesEffect = true;

    QMap<QString, Operation> operations;

    void setState(const QString& id, const QString& state);
    void addParticipant(const QString& id, const QString& role, const QJsonObject& extra = {});
    // The newest operation's id; empty when there is none.
    QString lastOperationId() const { return lastId_; }
    int countOf(const QByteArray& method, const QString& suffix) const;

private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse operationAnswer(const Operation& operation) const;
    HttpResponse create(const HttpRequest& request);
    HttpResponse provisioning() const;

    LocalHttpsServer server_;
    QString lastId_;
    int sequence_ = 0;
};

}  // namespace nembra::testing
