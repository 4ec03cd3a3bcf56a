/*
 * Polls the fake account server until a user's device has been fetched, then lets the other test
 * users call that user one at a time. Timers drive it: watchForSignIn() fills the queue,
 * callNext() starts a phone process and its ring timer, endCall() interrupts the phone, and the
 * end of the process leads to the next call after a pause. watch_ is the context of the callbacks,
 * so they end with the object.
 */
#include "tools/local_service/seeded_calls.h"

#include <QDir>
#include <csignal>

#include "support/fake_kazoo_server.h"

namespace nembra::local {

using testing::LocalUser;

SeededCalls::SeededCalls(testing::FakeKazooServer& kazoo, PhoneSetup setup)
    : kazoo_(kazoo), setup_(std::move(setup)) {
    watch_.setInterval(500);
    QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { watchForSignIn(); });
    watch_.start();
}

SeededCalls::~SeededCalls() {
    if (phone_ && phone_->state() != QProcess::NotRunning) {
        phone_->kill();
        phone_->waitForFinished(5'000);
    }
}

void SeededCalls::watchForSignIn() {
    for (const LocalUser& user : testing::localSignInUsers()) {
        const QString device = QStringLiteral("/accounts/%1/devices/dev-%2")
                                   .arg(testing::kLocalAccountId, user.username);
        if (kazoo_.requestsTo("GET", device).isEmpty()) {
            continue;
        }
        // Stopping the poll is what limits this to one round per run, for the first user found.
        watch_.stop();
        callee_ = user.extension;
        for (const LocalUser& other : testing::localSignInUsers()) {
            if (other.id != user.id) {
                callers_.push_back(other);
            }
        }
        QTimer::singleShot(kGapMs, &watch_, [this] { callNext(); });
        return;
    }
}

void SeededCalls::callNext() {
    if (callers_.empty()) {
        return;
    }
    const LocalUser caller = callers_.front();
    callers_.pop_front();
    const int call = ++call_;
    // Replaces the phone of the previous call, which has finished by the time this runs.
    phone_ = std::make_unique<QProcess>();
    phone_->setStandardOutputFile(
        QDir(setup_.logFolder).filePath(caller.username + "-call.events"));
    phone_->setStandardErrorFile(QDir(setup_.logFolder).filePath(caller.username + "-call.log"));
    QObject::connect(phone_.get(), &QProcess::finished, &watch_,
                     [this] { QTimer::singleShot(kGapMs, &watch_, [this] { callNext(); }); });
    phone_->start(setup_.program,
                  {"--ws", setup_.webSocket.toString(), "--realm", setup_.realm, "--ca",
                   setup_.authority, "--user", caller.sipName, "--password-file",
                   QDir(setup_.passwordFolder).filePath(caller.username + ".sip-password"),
                   "--call", callee_, "--call-after", "1", "--loopback-media", "--timeout", "30"});
    // The timer carries its call's number. If call 1 ends after 3 s, call 2 starts at about 5 s,
    // and the timer firing at 8 s finds call_ at 2 and leaves that call alone.
    QTimer::singleShot(kRingMs, &watch_, [this, call] { endCall(call); });
}

// As a caller who gives up: the phone cancels the call and removes its registration.
void SeededCalls::endCall(int call) {
    if (call == call_ && phone_ && phone_->state() == QProcess::Running) {
        ::kill(pid_t(phone_->processId()), SIGINT);
    }
}

}  // namespace nembra::local
