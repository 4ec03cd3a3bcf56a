/*
 * Joins separate fake servers into one backend that remembers what a client does to it. The
 * constructor seeds them with the local account and then adds handlers on the account service and
 * the conference backend. Queue requests change queueRecord_, which is both pushed as an event and
 * returned to later status reads; voicemail requests rewrite the message listing the account
 * service holds. Call listen before deploymentSettings, which reads the ports the servers were
 * given.
 */
#include "support/local_services.h"

#include <QDateTime>

namespace nembra::testing {

namespace {

// The agent is whoever comes first in localUsers, so reordering that list moves the queue routes
// to another user.
QString queueRecipientPath() {
    return QStringLiteral("/v2/accounts/%1/qubicle_recipients/%2")
        .arg(kLocalAccountId, localUsers().front().id);
}

// The voicemail box's message listing as FakeKazooServer names it (without "/v2").
QString voicemailMessagesPath() {
    // The same string must be used to read and to write the listing; the routes put "/v2" in front
    // of it.
    return QStringLiteral("/accounts/%1/vmboxes/%2/messages")
        .arg(kLocalAccountId, kLocalVoicemailBox);
}

QString origin(const QUrl& url) {
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

}  // namespace

// Members are built in the order they are declared, and documents and storage are given identity,
// so it must stay declared ahead of them. The agent starts logged out, with no login_time.
LocalServices::LocalServices(const QSslConfiguration& tls, const QString& realm,
                             const LocalMedia& media, int extraDirectoryUsers)
    : kazoo(tls),
      identity(tls, kLocalCloudApiKey, kLocalCloudProject),
      documents(identity, kLocalCloudProject),
      storage(tls, identity, kLocalCloudBucket),
      queueEvents(tls),
      conference(tls),
      queueRecord_{{"state", "logged_out"}} {
    seedLocalAccount(kazoo, realm, media, extraDirectoryUsers);
    seedLocalCloud(documents, storage, media);
    // Links the two sign-in systems: the owner is looked up in kazoo when a token is presented, so
    // tokens issued after construction count as well.
    identity.kazooTokenOwner = [this](const QString& token) { return kazoo.ownerOf(token); };
    // The handlers capture this, which stays valid because the object can be neither copied nor
    // moved.
    kazoo.http().on("POST", queueRecipientPath(),
                    [this](const HttpRequest& request) { return queueSession(request); });
    const QString status = queueRecipientPath() + QStringLiteral("/status");
    kazoo.http().on("POST", status,
                    [this](const HttpRequest& request) { return queueStatus(request); });
    // Reading the status returns the stored record and pushes no event.
    kazoo.http().on("GET", status, [this](const HttpRequest& request) {
        return authorized(request) ? HttpResponse::json({{"data", queueRecord_}})
                                   : HttpResponse::json(401, {{"error", "401"}});
    });
    kazoo.http().on("POST", "/v2" + voicemailMessagesPath(),
                    [this](const HttpRequest& request) { return moveVoicemails(request); });
    // Routes match whole paths, so each seeded message needs its own. A route outlives its
    // message, and deleting the same one twice succeeds both times.
    for (const LocalVoicemail& message : localVoicemails()) {
        kazoo.http().on("DELETE", "/v2" + voicemailMessagesPath() + "/" + message.id,
                        [this, id = message.id](const HttpRequest& request) {
                            return deleteVoicemail(request, id);
                        });
    }
    conference.bridgeUri = QStringLiteral("sip:%1@%2").arg(kLocalBridgeSipName, realm);
    conference.server().on("POST", QStringLiteral("/local/three-way/operations/latest"),
                           [this](const HttpRequest& request) { return moveConference(request); });
}

bool LocalServices::listen() {
    // Stops at the first failure, leaving the servers after it unstarted. The document database is
    // not listed because it is reached through the identity server's address.
    return kazoo.listen() && identity.listen() && storage.listen() && queueEvents.listen() &&
           conference.listen();
}

QJsonObject LocalServices::deploymentSettings(const QUrl& sipWebSocket,
                                              const QString& caBundlePath) const {
    const QUrl queue = queueEvents.endpoint();
    // Sign-in, tokens and documents share this one server, hence one origin for three settings;
    // storage has its own.
    const QString cloud = origin(identity.baseUrl());
    // Most addresses are bare origins. The dashboard gets back the slash that origin strips, and
    // the bootstrap function keeps its full path.
    return {{"kazooApiHost", "127.0.0.1"},
            {"kazooApiPort", kazoo.port()},
            {"dashboardUrl", origin(kazoo.baseUrl()) + "/"},
            {"accountAliases", QJsonObject{}},
            {"cloudApiKey", kLocalCloudApiKey},
            {"sipWebSocketHost", sipWebSocket.host()},
            {"sipWebSocketPort", sipWebSocket.port()},
            {"extraCaBundle", caBundlePath},
            // Nothing on loopback answers a public STUN server: without one, gathering ends
            // with the host candidates instead of waiting out its time limit.
            {"stunServer", ""},
            {"queueEventHost", queue.host()},
            {"queueEventPort", queue.port()},
            {"conferenceApiUrl", origin(conference.baseUrl())},
            {"cloudIdentityUrl", cloud},
            {"cloudTokenUrl", cloud},
            {"cloudDocumentsUrl", cloud},
            {"cloudStorageUrl", origin(storage.baseUrl())},
            {"cloudFunctionUrl", identity.bootstrapUrl().toString()}};
}

// A token passes when kazoo can name an owner for it; which user that is makes no difference here.
// A request without the header is looked up as an empty token.
bool LocalServices::authorized(const HttpRequest& request) const {
    return kazoo.ownerOf(QString::fromUtf8(request.header("X-Auth-Token"))).has_value();
}

// Takes {"data": {"action": "login"}} or "logout". Both edit login_time before calling
// setQueueState, because that copies the record into the event and the reply.
HttpResponse LocalServices::queueSession(const HttpRequest& request) {
    if (!authorized(request)) {
        return HttpResponse::json(401, {{"error", "401"}});
    }
    // A missing level or a body that is not JSON gives an empty string here and so ends in the 400
    // below.
    const QString action = request.json()["data"]["action"].toString();
    if (action == u"login") {
        queueRecord_.insert("login_time", QDateTime::currentSecsSinceEpoch());
        return setQueueState("ready");
    }
    if (action == u"logout") {
        queueRecord_.remove("login_time");
        return setQueueState("logged_out");
    }
    return HttpResponse::json(400, {{"error", "400"}, {"message", "unknown action"}});
}

// Changes the state without touching login_time. "logged_out" is refused with 400, as leaving the
// queue goes through queueSession.
HttpResponse LocalServices::queueStatus(const HttpRequest& request) {
    if (!authorized(request)) {
        return HttpResponse::json(401, {{"error", "401"}});
    }
    const QString status = request.json()["data"]["status"].toString();
    if (status != u"ready" && status != u"away") {
        return HttpResponse::json(400, {{"error", "400"}, {"message", "unknown status"}});
    }
    return setQueueState(status);
}

// Records the agent's new state and tells every connected client, as the platform does.
HttpResponse LocalServices::setQueueState(const QString& state) {
    queueRecord_.insert("state", state);
    // The event fields are added to a copy, so they reach neither the stored record nor later
    // status replies.
    QJsonObject data = queueRecord_;
    data.insert("account_id", kLocalAccountId);
    data.insert("recipient_id", localUsers().front().id);
    data.insert("event_category", "qubicle-recipient");
    // The event is named after the state itself, so a change to "away" arrives as event "away".
    data.insert("event_name", state);
    // Incremented before use: the first event is "local-1", and no id repeats within one instance.
    data.insert("msg_id", QStringLiteral("local-%1").arg(++queueEventSequence_));
    // Pushed before the reply is returned, so a client may see the event ahead of the answer to
    // its own request.
    queueEvents.push({{"action", "event"}, {"data", data}});
    return HttpResponse::json({{"data", queueRecord_}});
}

// {"data": {"messages": [ids], "folder": ...}}: every listed message that exists moves there.
HttpResponse LocalServices::moveVoicemails(const HttpRequest& request) {
    if (!authorized(request)) {
        return HttpResponse::json(401, {{"error", "401"}});
    }
    const QJsonObject data = request.json().toObject().value("data").toObject();
    const QString folder = data.value("folder").toString();
    const QJsonArray wanted = data.value("messages").toArray();
    // A working copy: the moves become visible only when it is stored back after the loop.
    QJsonArray listing = kazoo.listing(voicemailMessagesPath());
    QJsonArray succeeded;
    QJsonArray failed;
    // Ids are handled one by one and the answer is 200 even if some fail. With only "a" in the
    // listing, ["a", "zz"] gives succeeded ["a"] and failed ["zz"].
    for (const QJsonValue& id : wanted) {
        bool found = false;
        // The reference type lets the assignment below write into the array. toObject returns a
        // copy, so changing message alone would alter nothing.
        for (QJsonValueRef item : listing) {
            QJsonObject message = item.toObject();
            if (message.value("media_id") == id) {
                message.insert("folder", folder);
                item = message;
                found = true;
            }
        }
        (found ? succeeded : failed).append(id);
    }
    kazoo.setListing(voicemailMessagesPath(), listing);
    return HttpResponse::json(
        {{"data", QJsonObject{{"succeeded", succeeded}, {"failed", failed}}}});
}

// Rebuilds the listing without the message. An id that is no longer there leaves the listing as it
// was and gets the same reply.
HttpResponse LocalServices::deleteVoicemail(const HttpRequest& request, const QString& messageId) {
    if (!authorized(request)) {
        return HttpResponse::json(401, {{"error", "401"}});
    }
    QJsonArray kept;
    for (const QJsonValue& item : kazoo.listing(voicemailMessagesPath())) {
        if (item.toObject().value("media_id").toString() != messageId) {
            kept.append(item);
        }
    }
    kazoo.setListing(voicemailMessagesPath(), kept);
    return HttpResponse::json({{"data", QJsonObject{{"media_id", messageId}}}});
}

// What the bridge's SIP side tells the real backend: a leg arrived, so the operation moves on.
HttpResponse LocalServices::moveConference(const HttpRequest& request) {
    // Only the newest operation can be moved; before one exists the answer is 404.
    const QString id = conference.lastOperationId();
    if (id.isEmpty()) {
        return HttpResponse::json(404, {{"error", "operation_not_found"}});
    }
    const QJsonObject body = request.json().toObject();
    // Without "participants" the array is empty and the loop does nothing, so a body may carry
    // just a state.
    for (const QJsonValue& value : body.value("participants").toArray()) {
        QJsonObject participant = value.toObject();
        // take also removes the key, so what is passed on as details is the rest:
        // {"participantId": "p1", "role": "r", "x": 1} passes {"x": 1}.
        const QString participantId = participant.take("participantId").toString();
        const QString role = participant.take("role").toString();
        conference.addParticipant(participantId, role, participant);
    }
    // Set after the participants are added, so the new state comes with them in place. A missing
    // or empty state leaves the current one.
    if (const QString state = body.value("state").toString(); !state.isEmpty()) {
        conference.setState(id, state);
    }
    // Read after the changes, so the reply carries the resulting state and version.
    const FakeConferenceBackend::Operation& operation = conference.operations[id];
    return HttpResponse::json(
        {{"operationId", id}, {"state", operation.state}, {"version", operation.version}});
}

}  // namespace nembra::testing
