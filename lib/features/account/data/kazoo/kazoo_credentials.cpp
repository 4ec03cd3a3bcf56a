/*
 * Derives an MD5 digest from a user name and password, and puts an alias code before an account
 * name; both functions depend on their arguments alone.
 */
#include "lib/features/account/data/kazoo/kazoo_credentials.h"

#include <QCryptographicHash>

namespace nembra::kazoo {

QString credentialsHash(const QString& username, const QString& password) {
    const QByteArray secret = (username + QLatin1Char(':') + password).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex());
}

QString normalizeAccountName(const QString& accountName, const QHash<QString, QString>& aliases) {
    // With "acme" mapped to "A1", "Acme" gives "A1 - Acme".
    const auto code = aliases.constFind(accountName.toLower());
    if (code == aliases.constEnd()) {
        return accountName;
    }
    return *code + QStringLiteral(" - ") + accountName;
}

}  // namespace nembra::kazoo
