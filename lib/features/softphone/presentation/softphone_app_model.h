#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

#include "lib/features/softphone/presentation/root_session_view.h"

namespace nembra {

class SpTheme;

// The root view once start-up has succeeded: the page by session status, the theme by the
// user's appearance, the external dial coordinator kept up to date, and the return to the
// foreground passed on. The sign-in screen's and the shell's models are made when their page
// appears and released when it goes; the sign-in screen keeps its model while a sign-in runs.
class SoftphoneAppModel final : public QObject {
    Q_OBJECT
    // "restoring-session", "login-desktop" or "softphone-desktop".
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(QObject* pageModel READ pageModel NOTIFY pageChanged)
    // The view of the signed-in page.
    Q_PROPERTY(QUrl shellSource READ shellSource CONSTANT)

public:
    struct Services {
        RootSessionView& session;
        SpTheme& theme;
        std::function<std::unique_ptr<QObject>()> makeLogin;
        std::function<std::unique_ptr<QObject>()> makeShell;
        std::function<void(const ExternalDialFacts&)> updateExternalDial;
        // Whether the system currently prefers dark colours.
        std::function<bool()> systemIsDark;
        QUrl shellSource = QUrl(QStringLiteral("qrc:/Nembra/Softphone/SoftphoneDesktop.qml"));
    };

    explicit SoftphoneAppModel(Services services, QObject* parent = nullptr);
    ~SoftphoneAppModel() override;

    QString page() const { return page_; }
    QObject* pageModel() const { return pageModel_.get(); }
    QUrl shellSource() const { return services_.shellSource; }

    // The session controller changed.
    void refresh();
    // The application came back to the foreground.
    void applicationResumed();
    // The system switched between light and dark.
    void systemAppearanceChanged();

signals:
    void pageChanged();

private:
    void followAppearance();
    void switchPage();

    Services services_;
    QString page_;
    std::unique_ptr<QObject> pageModel_;
};

}  // namespace nembra
