#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

#include "lib/features/softphone/presentation/queue_pill_model.h"
#include "lib/features/softphone/presentation/sidebar_model.h"

namespace nembra {

// The signed-in window's frame: the section on show with its page title and subtitle, the
// sidebar and the queue pill, which overlays show, and the help site.
class DesktopShellModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString section READ section NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString pageSubtitle READ pageSubtitle NOTIFY changed)
    Q_PROPERTY(QString cloudContactSearch READ cloudContactSearch NOTIFY changed)
    Q_PROPERTY(bool showIncomingCall READ showIncomingCall NOTIFY changed)
    Q_PROPERTY(bool showBackgroundCall READ showBackgroundCall NOTIFY changed)
    Q_PROPERTY(bool showVideoCall READ showVideoCall NOTIFY changed)
    Q_PROPERTY(QString callError READ callError NOTIFY changed)
    Q_PROPERTY(SidebarModel* sidebar READ sidebar CONSTANT)
    Q_PROPERTY(QueuePillModel* queuePill READ queuePill CONSTANT)

public:
    struct Services {
        DesktopSessionView& session;
        DesktopCallView& calls;
        const SpTheme& theme;
        Clock& clock;
        TimerSource& timers;
        // Opens an address in the default browser; false when that failed.
        std::function<bool(const QUrl&)> openUrl;
        QUrl helpUrl;
        AppLog* log = nullptr;
    };

    explicit DesktopShellModel(Services services, QObject* parent = nullptr);

    // The session or the call changed.
    Q_INVOKABLE void refresh();

    QString section() const;
    DesktopSection sectionValue() const { return section_; }
    QString pageTitle() const;
    QString pageSubtitle() const;
    QString cloudContactSearch() const { return cloudContactSearch_; }
    bool showIncomingCall() const;
    bool showBackgroundCall() const;
    bool showVideoCall() const;
    QString callError() const;
    SidebarModel* sidebar() { return &sidebar_; }
    QueuePillModel* queuePill() { return &pill_; }

    // A section from the sidebar: shown, and the cloud search forgotten.
    void selectSection(DesktopSection section);
    // The dialer's "view cloud matches": the contacts section with the query.
    Q_INVOKABLE void viewCloudMatches(const QString& query);
    Q_INVOKABLE void openHelp();

signals:
    void changed();
    // A transient message for the bottom of the window.
    void message(const QString& text);

private:
    Services services_;
    SidebarModel sidebar_;
    QueuePillModel pill_;
    DesktopSection section_ = DesktopSection::home;
    QString cloudContactSearch_;
    int shownNotice_ = 0;
};

}  // namespace nembra
