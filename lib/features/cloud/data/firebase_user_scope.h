#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/features/auth/domain/user_session.h"

class QNetworkReply;

namespace nembra {

// The signed-in account and user as the cloud side knows them, with the cloud tokens obtained
// for them. Every cloud operation reads the current scope once and passes it to each of its
// requests; when the user changes, the scope is cancelled, which aborts its exchanges in flight
// and makes every later result of it a failure.
class FirebaseUserScope {
public:
    explicit FirebaseUserScope(UserSession session);

    FirebaseUserScope(const FirebaseUserScope&) = delete;
    FirebaseUserScope& operator=(const FirebaseUserScope&) = delete;

    const UserSession& session() const { return session_; }
    // The identity the cloud project issues for this user: "kazoo:<account id>:<user id>".
    QString uid() const;
    // The path of the user's own document: "companies/<account id>/users/<user id>".
    QString user() const;
    // The same account id and user id.
    bool serves(const UserSession& session) const;

    bool isCancelled() const { return cancelled_; }
    const std::optional<QString>& idToken() const { return idToken_; }
    const std::optional<QString>& refreshToken() const { return refreshToken_; }
    // When the cached identity token stops being used.
    const QDateTime& expires() const { return expires_; }

private:
    friend class FirebaseUserClient;

    // Marks the scope cancelled and aborts its exchanges in flight.
    void cancel();
    void track(QNetworkReply* reply);

    UserSession session_;
    bool cancelled_ = false;
    std::optional<QString> idToken_;
    std::optional<QString> refreshToken_;
    QDateTime expires_;
    // The sign-in in flight, shared by everyone who needs a token meanwhile.
    std::optional<AsyncOutcome<QString>> authentication_;
    std::vector<QPointer<QNetworkReply>> replies_;
};

using FirebaseUserScopePtr = std::shared_ptr<FirebaseUserScope>;

}  // namespace nembra
