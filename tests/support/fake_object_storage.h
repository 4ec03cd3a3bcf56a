#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>

#include "support/local_https_server.h"

namespace nembra::testing {

class FakeIdentityServer;

// Cloud object storage's REST interface (version 0) for one bucket on its own local HTTPS port:
// multipart uploads to "/v0/b/<bucket>/o?name=...", downloads with "alt=media" and deletes of
// "/v0/b/<bucket>/o/<percent-encoded path>". Requests need the "Firebase" scheme and a live
// identity token of the identity server, else 401.
class FakeObjectStorage {
public:
    FakeObjectStorage(QSslConfiguration tls, FakeIdentityServer& identity, QString bucket);

    bool listen() { return http_.listen(); }
    QUrl baseUrl() const { return http_.baseUrl(); }
    LocalHttpsServer& http() { return http_; }

    // Stored objects by path.
    QHash<QString, QByteArray> objects;
    // The Content-Type of the last upload, and its body as sent.
    QByteArray lastUploadType;
    QByteArray lastUploadBody;
    int count(const QByteArray& method) const;

private:
    HttpResponse handle(const HttpRequest& request);
    HttpResponse upload(const HttpRequest& request);

    LocalHttpsServer http_;
    FakeIdentityServer& identity_;
    QString prefix_;
};

}  // namespace nembra::testing
