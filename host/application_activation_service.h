#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace nembra::host {

// The running instance's side of the hand-over: owns the program's bus name on the session bus
// and answers the desktop's application interface (org.freedesktop.Application), which a second
// launch and the desktop's launchers call. Only Activate and Open with tel: or callto: links
// are accepted, so no other process can make the program do more than a clicked link does.
class ApplicationActivationService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationActivationService(QDBusConnection sessionBus, QObject* parent = nullptr);
    ~ApplicationActivationService() override;

    // Registers the object and takes the bus name; false when the bus is not connected or the
    // name has another owner.
    bool publish();

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    // The user asked for the window.
    void activationRequested();
    // Links to hand to the inbox, in the order given; the window is to be shown afterwards.
    void linksOpened(const QStringList& links);

private:
    QDBusConnection bus_;
    bool published_ = false;
};

// The second launch's side: when another instance owns the program's bus name, asks it to open
// the phone links among `arguments` (or only to show itself, when there are none) and answers
// true. Other arguments are left out.
bool handOverToRunningInstance(const QDBusConnection& sessionBus, const QStringList& arguments);

}  // namespace nembra::host
