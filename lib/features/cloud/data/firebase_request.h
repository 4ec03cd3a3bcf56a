#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

namespace nembra {

using FirebaseQuery = QList<std::pair<QString, QString>>;
using FirebaseHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request body with its media type.
struct FirebaseBody {
    QByteArray content;
    QByteArray contentType;

    static FirebaseBody json(const QJsonValue& value);
    // "application/x-www-form-urlencoded", every name and value percent-encoded.
    static FirebaseBody form(const FirebaseQuery& fields);
};

enum class FirebaseResponseType {
    json,   // the body decoded as JSON (null when empty)
    bytes,  // the body as it came
};

// The most a cloud answer may carry unless its request says otherwise: documents and token
// answers are a few kilobytes, a page of contacts well under a megabyte.
inline constexpr qint64 kFirebaseBodyLimit = 8 * 1024 * 1024;

struct FirebaseRequestOptions {
    QByteArray method = "GET";
    std::optional<FirebaseBody> data;
    FirebaseQuery parameters;
    FirebaseHeaders headers;
    QString authScheme = QStringLiteral("Bearer");
    FirebaseResponseType responseType = FirebaseResponseType::json;
    // A 404 counts as an answer rather than a failure.
    bool allowNotFound = false;
    // The body is read as it arrives and the exchange abandoned once it holds more bytes than
    // this; the request then fails with FirebaseBodyTooLarge.
    qint64 bodyLimit = kFirebaseBodyLimit;
};

// An answer whose body passed the request's `bodyLimit`.
class FirebaseBodyTooLarge : public std::runtime_error {
public:
    FirebaseBodyTooLarge() : std::runtime_error("the answer is larger than the request allows") {}
};

struct FirestoreRequestOptions {
    QByteArray method = "GET";
    std::optional<QJsonValue> data;
    FirebaseQuery parameters;
    bool allowNotFound = false;
};

// One HTTP answer of a cloud service.
struct FirebaseHttpAnswer {
    int status = 0;
    FirebaseHeaders headers;
    QByteArray body;
    // Set for FirebaseResponseType::json.
    QJsonValue json;
};

}  // namespace nembra
