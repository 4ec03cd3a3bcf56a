/*
 * Routes each request by its path below one prefix and builds the JSON answer from settings the
 * test can change between requests and from the stored operations. A create adds an operation, and
 * later requests find it by the id in their path. Changes to an operation's state or participants
 * raise its version in the same step, so successive answers can be told apart.
 */
#include "support/fake_conference_backend.h"

namespace nembra::testing {

namespace {

const QString kPrefix = QStringLiteral("/v1/three-way/");

}  // namespace

FakeConferenceBackend::FakeConferenceBackend(QSslConfiguration tls) : server_(std::move(tls)) {
    // The handler captures this, so the object must stay at one address while the server can still
    // call it.
    server_.setFallback([this](const HttpRequest& request) { return answer(request); });
}

void FakeConferenceBackend::setState(const QString& id, const QString& state) {
    // An id not yet in the map gets a default entry here, with an empty id field; its version then
    // goes from 1 to 2.
    Operation& operation = operations[id];
    operation.state = state;
    ++operation.version;
}

void FakeConferenceBackend::addParticipant(const QString& id, const QString& role,
                                           const QJsonObject& extra) {
    QJsonObject participant = extra;
    // Inserted after extra is copied, so the given id and role win over the same keys in it.
    participant.insert("participantId", id);
    participant.insert("role", role);
    // Goes to the newest operation, so one must have been created first.
    Operation& operation = operations[lastId_];
    operation.participants.append(participant);
    ++operation.version;
}

int FakeConferenceBackend::countOf(const QByteArray& method, const QString& suffix) const {
    int count = 0;
    for (const HttpRequest& request : server_.requests()) {
        // Compares just the end of the path: the suffix "operations" counts creates but not
        // "operations/op-1/host".
        count += request.method == method && request.decodedPath().endsWith(suffix) ? 1 : 0;
    }
    return count;
}

HttpResponse FakeConferenceBackend::provisioning() const {
    return HttpResponse::json({{"provisioning", QJsonObject{{"ready", provisioningReady},
                                                            {"state", provisioningState}}}});
}

HttpResponse FakeConferenceBackend::operationAnswer(const Operation& operation) const {
    return HttpResponse::json(
        {{"operation", QJsonObject{{"operationId", operation.id},
                                   {"deviceId", operation.deviceId},
                                   {"bridgeUri", bridgeUri},
                                   {"state", operation.state},
                                   {"version", operation.version},
                                   {"operationMode", mode},
                                   {"participants", operation.participants}}}});
}

HttpResponse FakeConferenceBackend::create(const HttpRequest& request) {
    // Hanging comes before the scripted status, and neither stores an operation. With one hanging
    // create and a status of 503, the first create gets no answer and the second gets 503.
    if (hangingCreates > 0) {
        --hangingCreates;
        return HttpResponse::hanging();
    }
    if (createStatus) {
        return HttpResponse::json(*createStatus, {{"error", createError}});
    }
    const QJsonObject body = request.json().toObject();
    const QString requestId = body.value("requestId").toString();
    // A repeated request id gets the stored operation in its present state, so a client that
    // retries after a lost answer doesn't make a second one.
    for (const Operation& known : operations) {
        if (known.requestId == requestId) {
            return operationAnswer(known);
        }
    }
    Operation operation{
        .id = QStringLiteral("op-%1").arg(++sequence_),
        .requestId = requestId,
        .deviceId = ownerDevice.isEmpty() ? body.value("deviceId").toString() : ownerDevice,
        .state = stateAfterCreate};
    lastId_ = operation.id;
    operations.insert(operation.id, operation);
    return operationAnswer(operation);
}

HttpResponse FakeConferenceBackend::answer(const HttpRequest& request) {
    const QString path = request.decodedPath();
    if (!path.startsWith(kPrefix)) {
        return HttpResponse::json(404, {{"error", "not_found"}});
    }
    const QString resource = path.mid(kPrefix.size());
    if (resource == u"capabilities") {
        QJsonObject capabilities{{"enabled", enabled}, {"defaultMode", "direct_consult_v2"}};
        // Without direct consult the key is left out altogether, not sent as an empty list.
        if (directConsult) {
            capabilities.insert("supportedModes", QJsonArray{"direct_consult_v2"});
        }
        return HttpResponse::json({{"capabilities", capabilities}});
    }
    if (resource == u"provisioning" || resource == u"provisioning/ensure") {
        return provisioning();
    }
    if (resource == u"provisioning/retry") {
        if (retryMakesReady) {
            provisioningReady = true;
            provisioningState = QStringLiteral("ready");
        }
        return provisioning();
    }
    if (resource == u"operations") {
        return create(request);
    }
    // "operations/op-1/host" gives three parts, the last being the action. For "operations/op-1"
    // the action is empty, no branch applies, and the answer is the current state.
    const QStringList parts = resource.split(u'/');
    if (parts.size() < 2 || parts[0] != u"operations" || !operations.contains(parts[1])) {
        return HttpResponse::json(404, {{"error", "operation_not_found"}});
    }
    // A reference into the map, so what setState changes there shows in the answer below.
    Operation& operation = operations[parts[1]];
    const QString action = parts.value(2);
    if (action == u"host") {
        setState(operation.id, stateAfterHost);
    } else if ((action == u"cancel" || action == u"end") && closesOnRequest) {
        setState(operation.id, QStringLiteral("complete"));
    } else if (action == u"hangup-participant" && removalTakesEffect) {
        const QString id = request.json().toObject().value("participantId").toString();
        QJsonArray kept;
        for (const QJsonValue& participant : operation.participants) {
            if (participant.toObject().value("participantId").toString() != id) {
                kept.append(participant);
            }
        }
        // The version rises even when no participant has the given id.
        operation.participants = kept;
        ++operation.version;
    }
    // An action that is unknown or switched off by its flag still gets a normal answer, with the
    // version unchanged.
    return operationAnswer(operation);
}

}  // namespace nembra::testing
