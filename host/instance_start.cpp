#include "host/instance_start.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMessageBox>

#include "host/application_activation_service.h"
#include "host/host_log.h"
#include "host/lock_file_location.h"

namespace nembra::host {
namespace {

void reportStartFailure(const QString& reason) {
    const QString title = QStringLiteral("Nembra couldn\u2019t start");
    const QString details = lockFailureText(reason);
    SystemHostLog().write(title + QStringLiteral(": ") + details);
    // Drawn nowhere, an alert would wait for a click that cannot come.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        return;
    }
    QMessageBox alert(QMessageBox::Critical, QStringLiteral("Nembra"), title, QMessageBox::Ok);
    alert.setInformativeText(details);
    alert.exec();
}

}  // namespace

QString lockFailureText(const QString& reason) {
    return QStringLiteral("The app could not secure its single-instance lock. ") + reason;
}

std::optional<SingleInstanceLock> takeInstanceOrHandOver(const QStringList& links) {
    const LockFileLocation location = LockFileLocation::prepareForUser();
    if (location.path.isEmpty()) {
        reportStartFailure(location.error);
        return std::nullopt;
    }
    auto taken = SingleInstanceLock::take(location.path);
    if (const LockError* error = std::get_if<LockError>(&taken)) {
        if (error->kind == LockError::Kind::alreadyRunning) {
            handOverToRunningInstance(QDBusConnection::sessionBus(), links);
        } else {
            reportStartFailure(error->description());
        }
        return std::nullopt;
    }
    // Another instance that holds no lock of ours (another runtime folder) may still own the
    // bus name; then it takes the launch.
    if (handOverToRunningInstance(QDBusConnection::sessionBus(), links)) {
        return std::nullopt;
    }
    return std::move(std::get<SingleInstanceLock>(taken));
}

}  // namespace nembra::host
