/*
 * Lets one running instance answer for the program on the session bus and lets a later launch pass
 * its phone links to it. On the answering side publish exports the object and takes the name, and
 * the slots turn incoming calls into signals or D-Bus errors. handOverToRunningInstance is the
 * calling side and sends Activate or Open to the name's owner.
 */
#include "host/application_activation_service.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <algorithm>

#include "host/desktop_entry.h"
#include "host/phone_link_text.h"

namespace nembra::host {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
constexpr int kHandOverLimitMs = 5000;

}  // namespace

ApplicationActivationService::ApplicationActivationService(QDBusConnection sessionBus,
                                                           QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)) {}

// Undoes only a completed publish. The name goes first, so it is not left owned with no object
// behind it.
ApplicationActivationService::~ApplicationActivationService() {
    if (published_) {
        bus_.unregisterService(DesktopEntry::busName);
        bus_.unregisterObject(DesktopEntry::objectPath);
    }
}

// The object is exported before the name is taken, because a second launch looks for the name and
// calls at once.
bool ApplicationActivationService::publish() {
    if (!bus_.isConnected() || !bus_.registerObject(DesktopEntry::objectPath, this,
                                                    QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    if (!bus_.registerService(DesktopEntry::busName)) {
        bus_.unregisterObject(DesktopEntry::objectPath);
        return false;
    }
    published_ = true;
    return true;
}

void ApplicationActivationService::Activate(const QVariantMap&) {
    Q_EMIT activationRequested();
}

void ApplicationActivationService::Open(const QStringList& uris, const QVariantMap&) {
    // One other link rejects the whole call. The empty list needs its own test, since all_of is
    // true for it.
    if (uris.isEmpty() || !std::all_of(uris.begin(), uris.end(), isPhoneLink)) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("Only tel: and callto: links can be opened."));
        return;
    }
    Q_EMIT linksOpened(uris);
}

void ApplicationActivationService::ActivateAction(const QString&, const QVariantList&,
                                                  const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("The program offers no actions."));
}

bool handOverToRunningInstance(const QDBusConnection& sessionBus, const QStringList& arguments) {
    // Asked without activation: a bus that starts the program for its name would start us.
    if (!sessionBus.isConnected() ||
        !sessionBus.interface()->isServiceRegistered(DesktopEntry::busName).value()) {
        return false;
    }
    QStringList links;
    std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(links), isPhoneLink);
    // Open takes the links ahead of the platform data, Activate the platform data alone.
    auto call = QDBusMessage::createMethodCall(
        DesktopEntry::busName, DesktopEntry::objectPath, kInterface,
        links.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!links.isEmpty()) {
        call << links;
    }
    call << QVariantMap();
    // If the owner quits after the check above, the call fails instead of starting the program.
    call.setAutoStartService(false);
    sessionBus.call(call, QDBus::Block, kHandOverLimitMs);
    return true;
}

}  // namespace nembra::host
