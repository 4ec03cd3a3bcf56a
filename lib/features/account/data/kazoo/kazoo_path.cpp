/*
 * Percent-encodes an identifier for a URL path, so "a/b" becomes "a%2Fb"; dots pass the encoding
 * unchanged, hence the separate refusal.
 */
#include "lib/features/account/data/kazoo/kazoo_path.h"

#include <QUrl>

#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra::kazoo {

QString segment(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) {
        throw KazooApiException::unexpectedResponse();
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace nembra::kazoo
