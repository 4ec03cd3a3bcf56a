#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <vector>

namespace nembra::testing {

// logind's sleep side on a test bus: answers Inhibit with a file descriptor, tells whether the
// taker still holds it, and emits PrepareForSleep on request.
class FakeLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Owns "org.freedesktop.login1" on `bus`; check registered().
    explicit FakeLogind(QDBusConnection bus);
    ~FakeLogind() override;

    bool registered() const { return registered_; }

    // Every Inhibit call's four arguments, joined by "|", in order.
    const QStringList& inhibitCalls() const { return inhibitCalls_; }
    // How many handed-out inhibitors some process still holds open.
    int heldInhibitors() const;

    void emitPrepareForSleep(bool sleeping);

public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who,
                                                 const QString& why, const QString& mode);

private:
    QDBusConnection bus_;
    bool registered_ = false;
    QStringList inhibitCalls_;
    // The read ends of the pipes whose write ends went out: hung up once every copy is closed.
    std::vector<int> readEnds_;
};

}  // namespace nembra::testing
