#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "lib/features/softphone/domain/desktop_section.h"
#include "lib/features/softphone/presentation/desktop_session_view.h"

namespace nembra {

class AppLog;
class SpTheme;

// The sidebar's rows with their badges, the settings menu's items and the account menu's
// texts, status and sign-out.
class SidebarModel final : public QObject {
    Q_OBJECT
    // Maps of "key", "label", "icon", "active", "badge" and "badgeColor".
    Q_PROPERTY(QVariantList navItems READ navItems NOTIFY changed)
    Q_PROPERTY(bool settingsActive READ settingsActive NOTIFY changed)
    // Maps of "key", "label", "icon", "trailingIcon" and "selected".
    Q_PROPERTY(QVariantList settingsItems READ settingsItems NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QColor statusDotColor READ statusDotColor NOTIFY changed)
    Q_PROPERTY(QString accountTooltip READ accountTooltip NOTIFY changed)
    Q_PROPERTY(QString accountAccessibleName READ accountAccessibleName NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
    // The view's fixed texts.
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    static QVariantMap fixedTexts();
    SidebarModel(DesktopSessionView& session, DesktopCallView& calls, const SpTheme& theme,
                 AppLog* log = nullptr, QObject* parent = nullptr);

    void setActiveSection(DesktopSection section);
    DesktopSection activeSection() const { return section_; }
    // The session or the call changed.
    void refresh();

    QVariantList navItems() const;
    bool settingsActive() const;
    QVariantList settingsItems() const;
    QString userName() const { return account_.displayName; }
    QString username() const { return account_.username; }
    QString accountName() const { return account_.accountName; }
    QString initials() const { return account_.initials; }
    QString userId() const { return account_.userId.value_or(QString()); }
    QString statusText() const;
    QString accountLine() const;
    QColor statusDotColor() const;
    QString accountTooltip() const;
    QString accountAccessibleName() const;
    bool signingOut() const { return signingOut_; }
    bool hasCall() const { return hasCall_; }

    // A sidebar row or a settings menu item by its key ("help" asks for the help site).
    Q_INVOKABLE void choose(const QString& key);
    Q_INVOKABLE void signOut();

signals:
    void changed();
    void sectionSelected(DesktopSection section);
    void helpRequested();
    void failed(const QString& message);

private:
    [[nodiscard]] QCoro::Task<void> runSignOut();

    DesktopSessionView& session_;
    DesktopCallView& calls_;
    const SpTheme& theme_;
    AppLog* log_;
    DesktopSection section_ = DesktopSection::home;
    DesktopAccount account_;
    VoiceConnectionPhase phase_ = VoiceConnectionPhase::notConfigured;
    int voicemailBadge_ = 0;
    bool hasCall_ = false;
    bool signingOut_ = false;
};

}  // namespace nembra
