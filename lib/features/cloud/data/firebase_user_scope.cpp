/*
 * Names one signed-in user in the cloud's terms and tracks that user's network replies through
 * weak pointers, so that one cancel aborts those still running.
 */
#include "lib/features/cloud/data/firebase_user_scope.h"

#include <QNetworkReply>

namespace nembra {

// The epoch as expiry keeps a scope that has no token yet from looking unexpired.
FirebaseUserScope::FirebaseUserScope(UserSession session)
    : session_(std::move(session)), expires_(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)) {}

QString FirebaseUserScope::uid() const {
    return QStringLiteral("kazoo:") + session_.accountId() + QLatin1Char(':') + session_.userId();
}

QString FirebaseUserScope::user() const {
    return QStringLiteral("companies/") + session_.accountId() + QStringLiteral("/users/") +
           session_.userId();
}

bool FirebaseUserScope::serves(const UserSession& session) const {
    return session.accountId() == session_.accountId() && session.userId() == session_.userId();
}

void FirebaseUserScope::cancel() {
    // Set before the aborts, so code resumed inside abort() already finds the scope cancelled.
    cancelled_ = true;
    // Aborting finishes a reply at once, and whoever waits for it runs before abort() returns.
    const std::vector<QPointer<QNetworkReply>> replies = std::exchange(replies_, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
}

void FirebaseUserScope::track(QNetworkReply* reply) {
    // Replies deleted since the last call are dropped here, which keeps the list from growing with
    // each request.
    std::erase_if(replies_, [](const QPointer<QNetworkReply>& known) { return known.isNull(); });
    replies_.emplace_back(reply);
}

}  // namespace nembra
