#include "lib/features/softphone/presentation/softphone_app_model.h"

#include <QGuiApplication>

#include "lib/core/ui/sp_theme.h"

namespace nembra {
namespace {

QString pageFor(RootSessionStatus status) {
    switch (status) {
        case RootSessionStatus::restoring:
            return QStringLiteral("restoring-session");
        case RootSessionStatus::signedIn:
            return QStringLiteral("softphone-desktop");
        case RootSessionStatus::signedOut:
        case RootSessionStatus::signingIn:
            break;
    }
    return QStringLiteral("login-desktop");
}

// A model the view may still read while its page fades out goes at the next turn of the loop.
void release(std::unique_ptr<QObject>& model) {
    if (model != nullptr) {
        model.release()->deleteLater();
    }
}

}  // namespace

SoftphoneAppModel::SoftphoneAppModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (qGuiApp != nullptr) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        applicationResumed();
                    }
                });
    }
    refresh();
}

SoftphoneAppModel::~SoftphoneAppModel() = default;

void SoftphoneAppModel::refresh() {
    if (services_.updateExternalDial) {
        services_.updateExternalDial(services_.session.externalDialFacts());
    }
    followAppearance();
    switchPage();
}

void SoftphoneAppModel::applicationResumed() {
    services_.session.resume();
}

void SoftphoneAppModel::systemAppearanceChanged() {
    followAppearance();
}

void SoftphoneAppModel::followAppearance() {
    bool dark = false;
    switch (services_.session.appearance()) {
        case AppAppearance::automatic:
            dark = services_.systemIsDark && services_.systemIsDark();
            break;
        case AppAppearance::light:
            break;
        case AppAppearance::dark:
            dark = true;
            break;
    }
    services_.theme.changeTo(dark ? SpColors::dark() : SpColors::light());
}

void SoftphoneAppModel::switchPage() {
    const QString page = pageFor(services_.session.status());
    if (page == page_) {
        return;
    }
    std::unique_ptr<QObject> previous = std::move(pageModel_);
    page_ = page;
    if (page == u"login-desktop" && services_.makeLogin) {
        pageModel_ = services_.makeLogin();
    } else if (page == u"softphone-desktop" && services_.makeShell) {
        pageModel_ = services_.makeShell();
    }
    Q_EMIT pageChanged();
    // Released after the view has let go of the old page, whose items go at the next turn of
    // the loop before this model does: what they made for themselves may still call into it
    // as they go.
    release(previous);
}

}  // namespace nembra
