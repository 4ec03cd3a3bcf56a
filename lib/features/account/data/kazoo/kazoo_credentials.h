#pragma once

#include <QHash>
#include <QString>

namespace nembra::kazoo {

// MD5, as 32 lower-case hexadecimal digits, of "<user name>:<password>" in UTF-8. The service
// keeps the same digest, and renewals send it again.
QString credentialsHash(const QString& username, const QString& password);

// The service knows some accounts by a code followed by " - " and the name. When the lower-case
// name is a key of `aliases`, gives the code, " - " and `accountName` unchanged; otherwise
// `accountName` itself.
QString normalizeAccountName(const QString& accountName, const QHash<QString, QString>& aliases);

}  // namespace nembra::kazoo
