/*
 * Keeps uploaded objects in a map and serves them over HTTP. Every request enters through
 * handle(), which checks the path prefix, then the identity, then the shape of the rest of the
 * path, and only then acts. A POST on the bare prefix goes to upload(), which cuts the file out of
 * the multipart body; other requests name one stored object. Tests may fill or read the same map
 * directly.
 */
#include "support/fake_object_storage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "support/fake_identity_server.h"

namespace nembra::testing {

namespace {

HttpResponse failure(int status) {
    return HttpResponse::json(status, QJsonObject{{"error", QJsonObject{{"code", status}}}});
}

}  // namespace

FakeObjectStorage::FakeObjectStorage(QSslConfiguration tls, FakeIdentityServer& identity,
                                     QString bucket)
    : http_(std::move(tls)),
      identity_(identity),
      prefix_(QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
              QStringLiteral("/o")) {
    // The callback keeps `this`, so the storage must stay at its address while the server can call
    // it.
    http_.setFallback([this](const HttpRequest& r) { return handle(r); });
}

int FakeObjectStorage::count(const QByteArray& method) const {
    int found = 0;
    for (const HttpRequest& request : http_.requests()) {
        found += request.method == method ? 1 : 0;
    }
    return found;
}

HttpResponse FakeObjectStorage::handle(const HttpRequest& request) {
    if (!request.path.startsWith(prefix_)) {
        return failure(404);
    }
    if (!identity_.authorizes(request, "Firebase")) {
        return failure(401);
    }
    const QString rest = request.path.mid(prefix_.size());
    if (rest.isEmpty() && request.method == "POST") {
        return upload(request);
    }
    // One segment: the object path travels percent-encoded, slashes included.
    if (!rest.startsWith(QLatin1Char('/')) || rest.mid(1).contains(QLatin1Char('/'))) {
        return failure(400);
    }
    // Decoded only after the check for one segment: "/photos%2Fa.png" passes and becomes
    // "photos/a.png", while "/photos/a.png" was refused with 400.
    const QString object = QUrl::fromPercentEncoding(rest.mid(1).toLatin1());
    // Comes before the method is looked at, so deleting an object twice gives success and then
    // 404.
    if (!objects.contains(object)) {
        return failure(404);
    }
    if (request.method == "DELETE") {
        objects.remove(object);
        return HttpResponse::noContent();
    }
    if (request.method == "GET" && request.query.queryItemValue("alt") == QLatin1String("media")) {
        return HttpResponse::bytes(200, objects.value(object), "image/png");
    }
    return failure(400);
}

HttpResponse FakeObjectStorage::upload(const HttpRequest& request) {
    // Stored before any check, so a test can also inspect an upload that was refused.
    lastUploadType = request.header("Content-Type");
    lastUploadBody = request.body;
    const QByteArray marker = "boundary=";
    const qsizetype at = lastUploadType.indexOf(marker);
    if (!lastUploadType.startsWith("multipart/related") || at < 0 ||
        request.header("X-Goog-Upload-Protocol") != "multipart") {
        return failure(400);
    }
    // Everything after the marker counts as the boundary, so it must be the last parameter and
    // unquoted.
    const QByteArray boundary = lastUploadType.mid(at + marker.size());
    const QByteArray head = "\r\nContent-Type: image/png\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--";
    // Finds where the image part's headers end; the blank line is part of the match, so the
    // content starts right behind it.
    const qsizetype start = request.body.indexOf(head);
    if (!request.body.startsWith("--" + boundary + "\r\n") || start < 0 ||
        !request.body.endsWith(tail)) {
        return failure(400);
    }
    const qsizetype begin = start + head.size();
    const QString name = request.query.queryItemValue("name", QUrl::FullyDecoded);
    // Cuts off the closing boundary by length. With a body of 200 bytes, content beginning at 120
    // and a tail of 12, 68 bytes are stored. An existing object of that name is overwritten.
    objects.insert(name, request.body.mid(begin, request.body.size() - tail.size() - begin));
    return HttpResponse::json(QJsonObject{{"name", name}});
}

}  // namespace nembra::testing
