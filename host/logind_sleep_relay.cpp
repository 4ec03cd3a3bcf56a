#include "host/logind_sleep_relay.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace nembra::host {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

LogindSleepRelay::LogindSleepRelay(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {}

bool LogindSleepRelay::start() {
    if (!bus_.isConnected()) {
        return false;
    }
    bus_.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(onPrepareForSleep(bool)));
    takeInhibitor();
    return true;
}

void LogindSleepRelay::onPrepareForSleep(bool sleeping) {
    asleep_ = sleeping;
    if (sleeping) {
        Q_EMIT willSleep();
        // Queued after whatever willSleep's receivers posted, so that runs before the system
        // is allowed to go on.
        QMetaObject::invokeMethod(this, &LogindSleepRelay::releaseInhibitor, Qt::QueuedConnection);
    } else {
        Q_EMIT didWake();
        takeInhibitor();
    }
}

void LogindSleepRelay::takeInhibitor() {
    if (inhibitor_ || requesting_) {
        return;
    }
    requesting_ = true;
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Nembra")
         << QStringLiteral("Telling the phone service that the computer goes to sleep")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation = generation_] {
                watcher->deleteLater();
                requesting_ = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                if (generation != generation_) {
                    // A sleep began meanwhile: this one is dropped, which lets go of it. Past
                    // the wake a fresh one is needed.
                    if (!asleep_) {
                        takeInhibitor();
                    }
                    return;
                }
                if (reply.isValid()) {
                    inhibitor_ = reply.value();
                }
            });
}

void LogindSleepRelay::releaseInhibitor() {
    ++generation_;
    inhibitor_.reset();
    // The wake came before this ran: the next sleep needs its delay again.
    if (!asleep_) {
        takeInhibitor();
    }
}

}  // namespace nembra::host
