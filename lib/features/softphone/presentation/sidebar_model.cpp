/*
 * Turns the session, the call state and the palette into ready-made rows, texts and colours for
 * the sidebar. `refresh` copies account, connection phase, unread count and call presence into
 * members, and the getters compute from those copies, so new session data shows after the owner
 * calls `refresh`. Choices leave as signals for the owner to act on. Sign-out is the one operation
 * run here, as a coroutine that may outlive the model and reports a refusal through `failed`.
 */
#include "lib/features/softphone/presentation/sidebar_model.h"

#include <QPointer>
#include <QVariantMap>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/ui/sp_colors.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/features/softphone/presentation/desktop_section_keys.h"
#include "lib/features/softphone/presentation/voice_connection_presentation.h"

namespace nembra {

SidebarModel::SidebarModel(DesktopSessionView& session, DesktopCallView& calls,
                           const SpTheme& theme, AppLog* log, QObject* parent)
    : QObject(parent), session_(session), calls_(calls), theme_(theme), log_(log) {
    // The rows and the status dot carry finished colours, so the view has to read them again when
    // the palette changes.
    connect(&theme, &SpTheme::paletteChanged, this, &SidebarModel::changed);
    refresh();
}

void SidebarModel::setActiveSection(DesktopSection section) {
    section_ = section;
    Q_EMIT changed();
}

void SidebarModel::refresh() {
    // Without an account the initials become "?" and the other fields keep their defaults, so the
    // getters need no check for a missing account.
    account_ = session_.account().value_or(DesktopAccount{.initials = QStringLiteral("?")});
    phase_ = session_.connectionPhase();
    voicemailBadge_ = session_.unreadVoicemailCount();
    hasCall_ = calls_.callPhase().has_value();
    Q_EMIT changed();
}

QVariantList SidebarModel::navItems() const {
    struct Row {
        DesktopSection section;
        const char* label;
        const char* icon;
        int badge;
    };
    const Row rows[] = {{DesktopSection::home, "Home", "dialpad", 0},
                        {DesktopSection::contacts, "Contacts", "person_outline", 0},
                        {DesktopSection::voicemail, "Voicemail", "voicemail", voicemailBadge_}};
    QVariantList result;
    for (const Row& row : rows) {
        // In the settings and feature codes sections no row matches, so none is active;
        // `settingsActive` covers those two.
        const bool active = section_ == row.section;
        result.append(QVariantMap{
            {"key", sectionKey(row.section)},
            {"label", QString::fromLatin1(row.label)},
            {"icon", QString::fromLatin1(row.icon)},
            {"active", active},
            {"badge", row.badge},
            {"badgeColor",
             QColor::fromRgba(active ? theme_.palette().primary : theme_.palette().coral)}});
    }
    return result;
}

// Feature codes is opened from the settings menu, so it counts as settings too.
bool SidebarModel::settingsActive() const {
    return section_ == DesktopSection::settings || section_ == DesktopSection::featureCodes;
}

QVariantList SidebarModel::settingsItems() const {
    auto item = [](const char* key, const char* label, const char* icon, const char* trailing,
                   bool selected) {
        return QVariantMap{{"key", QString::fromLatin1(key)},
                           {"label", QString::fromLatin1(label)},
                           {"icon", QString::fromLatin1(icon)},
                           {"trailingIcon", QString::fromLatin1(trailing)},
                           {"selected", selected}};
    };
    return {item("feature-codes", "Feature Codes", "sell", "",
                 section_ == DesktopSection::featureCodes),
            item("help", "Help", "help_outline", "open_in_new", false),
            item("settings", "Settings", "settings", "", section_ == DesktopSection::settings)};
}

QString SidebarModel::statusText() const {
    return profileLabel(phase_, hasCall_);
}

QString SidebarModel::accountLine() const {
    return account_.accountName + QStringLiteral(" · ") + statusText();
}

QColor SidebarModel::statusDotColor() const {
    // Coral needs both a call and a registration. During a call that is reconnecting the dot stays
    // yellow, so the connection trouble remains visible.
    if (hasCall_ && phase_ == VoiceConnectionPhase::registered) {
        return QColor::fromRgba(theme_.palette().coral);
    }
    return theme_.color(connectionColorName(phase_));
}

QString SidebarModel::accountTooltip() const {
    return signingOut_ ? QStringLiteral("Signing out…")
                       : QStringLiteral("Account menu · ") + statusText();
}

QString SidebarModel::accountAccessibleName() const {
    return QStringLiteral("Account menu for ") + account_.displayName;
}

// Leaves `section_` alone: the owner answers the signal with `setActiveSection`. A key that names
// no section emits nothing.
void SidebarModel::choose(const QString& key) {
    if (key == u"help") {
        Q_EMIT helpRequested();
        return;
    }
    if (const auto section = sectionFromKey(key)) {
        Q_EMIT sectionSelected(*section);
    }
}

void SidebarModel::signOut() {
    if (signingOut_) {
        return;
    }
    // Set before the coroutine starts, because it runs at once up to its first wait and clears the
    // flag itself when done.
    signingOut_ = true;
    Q_EMIT changed();
    QCoro::connect(runSignOut(), this, [] {});
}

QCoro::Task<void> SidebarModel::runSignOut() {
    // The model may be destroyed while the sign-out is pending. The log pointer is copied
    // beforehand so that the handler below touches no member.
    QPointer<SidebarModel> self(this);
    AppLog* log = log_;
    bool refused = false;
    try {
        co_await session_.signOut();
    } catch (const std::exception& error) {
        if (log != nullptr) {
            log->write(
                LogSeverity::warning, LogSource::app, QStringLiteral("Operation failed"),
                {.error = error, .operation = QStringLiteral("desktop_profile_menu._signOut")});
        }
        refused = true;
    }
    if (!self) {
        co_return;
    }
    // Cleared before `failed` goes out, so a handler of that signal can already call `signOut`
    // again.
    signingOut_ = false;
    Q_EMIT changed();
    if (refused) {
        Q_EMIT failed(
            QStringLiteral("Sign out could not be completed securely. Please try again."));
    }
}

QVariantMap SidebarModel::fixedTexts() {
    return {
        {"groupHeading", QStringLiteral("PHONE")},
        {"settings", QStringLiteral("Settings")},
        {"signOut", QStringLiteral("Sign out")},
        {"signingOut", QStringLiteral("Signing out")},
    };
}

}  // namespace nembra
