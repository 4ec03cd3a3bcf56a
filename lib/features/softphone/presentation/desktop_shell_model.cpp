/*
 * Holds the section on show and works out the frame's texts and overlay flags from the session and
 * call views each time they are read. The sidebar and the queue pill are members whose signals are
 * joined here: section choices and help requests come back into this model, and their failures
 * leave through the same message signal as session notices. Nothing here listens to the session or
 * the calls, so the owner has to call refresh after either changes.
 */
#include "lib/features/softphone/presentation/desktop_shell_model.h"

#include "lib/features/softphone/presentation/desktop_section_keys.h"

namespace nembra {

// Both child models are built from references held in services_, so services_ must stay declared
// before them.
DesktopShellModel::DesktopShellModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      sidebar_(services_.session, services_.calls, services_.theme, services_.log),
      pill_(services_.session, services_.theme, services_.clock, services_.timers, services_.log) {
    connect(&sidebar_, &SidebarModel::sectionSelected, this, &DesktopShellModel::selectSection);
    connect(&sidebar_, &SidebarModel::helpRequested, this, &DesktopShellModel::openHelp);
    connect(&sidebar_, &SidebarModel::failed, this, &DesktopShellModel::message);
    connect(&pill_, &QueuePillModel::failed, this, &DesktopShellModel::message);
}

void DesktopShellModel::refresh() {
    sidebar_.refresh();
    pill_.refresh();
    Q_EMIT changed();
    // The serial decides whether a notice is new, so the same text under a new serial is shown
    // again. It is stored before the emit, so a slot that calls refresh does not repeat the
    // message.
    if (const std::optional<DesktopNotice> notice = services_.session.notice();
        notice && notice->serial != shownNotice_) {
        shownNotice_ = notice->serial;
        Q_EMIT message(notice->text);
    }
}

QString DesktopShellModel::section() const {
    return sectionKey(section_);
}

QString DesktopShellModel::pageTitle() const {
    return title(section_);
}

QString DesktopShellModel::pageSubtitle() const {
    // Only voicemail has a subtitle, such as "2 unread · 7 messages".
    if (section_ != DesktopSection::voicemail) {
        return {};
    }
    return QStringLiteral("%1 unread · %2 messages")
        .arg(services_.session.unreadVoicemailCount())
        .arg(services_.session.voicemailCount());
}

// Without a call the phase is nullopt, which equals no phase, so the flag is false.
bool DesktopShellModel::showIncomingCall() const {
    return services_.calls.callPhase() == CallPhase::incoming;
}

bool DesktopShellModel::showVideoCall() const {
    return services_.calls.callPhase() == CallPhase::active && services_.calls.isVideoCall() &&
           services_.calls.hasCurrentCall();
}

// A video call counts as a background call while it is still dialing, because showVideoCall
// requires the active phase.
bool DesktopShellModel::showBackgroundCall() const {
    const auto phase = services_.calls.callPhase();
    return (phase == CallPhase::active || phase == CallPhase::dialing) &&
           section_ != DesktopSection::home && !showVideoCall();
}

QString DesktopShellModel::callError() const {
    return services_.calls.error().value_or(QString());
}

void DesktopShellModel::selectSection(DesktopSection section) {
    section_ = section;
    cloudContactSearch_.clear();
    sidebar_.setActiveSection(section);
    Q_EMIT changed();
}

// This sets the section itself, since selectSection would clear the query just stored.
void DesktopShellModel::viewCloudMatches(const QString& query) {
    cloudContactSearch_ = query;
    section_ = DesktopSection::contacts;
    sidebar_.setActiveSection(section_);
    Q_EMIT changed();
}

void DesktopShellModel::openHelp() {
    // An unset openUrl is handled like a failed one: the user gets the address to visit by hand.
    if (services_.openUrl && services_.openUrl(services_.helpUrl)) {
        return;
    }
    Q_EMIT message(QStringLiteral("Could not open your browser. Visit ") +
                   services_.helpUrl.toString() + QStringLiteral(" for help."));
}

}  // namespace nembra
