#pragma once

#include <QJsonObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include "support/fake_conference_backend.h"
#include "support/fake_document_database.h"
#include "support/fake_identity_server.h"
#include "support/fake_kazoo_server.h"
#include "support/fake_object_storage.h"
#include "support/fake_queue_event_server.h"
#include "support/local_account.h"

namespace nembra::testing {

// Every server the program talks to besides the SIP registrar, on loopback over TLS, serving the
// local account: the account service, the cloud identity chain with its document database and
// bootstrap function, object storage, the call-queue events and the three-way conference
// backend. The cloud chain accepts the account service's own tokens, and the queue resources
// of the account service behave as the queue platform does: logging in or changing status
// updates the agent's status record and pushes the matching event. The voicemail box keeps
// what is done to it: a folder change or a deletion shows in its message listing. The conference
// backend sends every leg to the test Kamailio's "bridge" user; as the real backend follows its
// bridge, a harness that watches the bridge's phone moves the newest operation on with
// POST /local/three-way/operations/latest, body {"state": S, "participants": [...]} (each
// participant is added to the operation).
class LocalServices {
public:
    // `extraDirectoryUsers` more company users without a phone, for measurements.
    LocalServices(const QSslConfiguration& tls, const QString& realm, const LocalMedia& media,
                  int extraDirectoryUsers = 0);

    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // Starts every server; false when one cannot listen.
    bool listen();

    // The deployment settings that point the program at these servers and at the SIP
    // registrar's secure WebSocket `sipWebSocket`, trusting the authorities in `caBundlePath`.
    QJsonObject deploymentSettings(const QUrl& sipWebSocket, const QString& caBundlePath) const;

    FakeKazooServer kazoo;
    FakeIdentityServer identity;
    FakeDocumentDatabase documents;
    FakeObjectStorage storage;
    FakeQueueEventServer queueEvents;
    FakeConferenceBackend conference;

private:
    HttpResponse queueSession(const HttpRequest& request);
    HttpResponse queueStatus(const HttpRequest& request);
    HttpResponse setQueueState(const QString& state);
    HttpResponse moveVoicemails(const HttpRequest& request);
    HttpResponse deleteVoicemail(const HttpRequest& request, const QString& messageId);
    HttpResponse moveConference(const HttpRequest& request);
    bool authorized(const HttpRequest& request) const;

    QJsonObject queueRecord_;
    int queueEventSequence_ = 0;
};

}  // namespace nembra::testing
