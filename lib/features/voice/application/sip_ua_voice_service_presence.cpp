/*
 * Turns a list of extensions into SIP subscriptions and feeds the incoming notifications to
 * presence_. watchPresence replaces the watched set, and subscribePresence sends what has not been
 * sent yet. onNewNotify passes dialog bodies on together with the watched set and counts voicemail
 * notices. clearPresence forgets what was sent, so the next subscribePresence sends it again.
 */
#include <QRegularExpression>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "ortane/base/percent_encoding.h"

namespace nembra {

namespace {

// Extensions are watched only when they are plain SIP user parts: letters, digits and the
// marks a dial code uses. Anything else (";", "?", ">", escapes, blanks) could change the
// subscription's URI.
bool isWatchableExtension(const QString& extension) {
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9\-_.!~*'()+]+$)"));
    return plain.match(extension).hasMatch();
}

}  // namespace

void SipUaVoiceService::watchPresence(QStringList extensions) {
    // These are dropped without a log line, other unsuitable ones with a warning: "101" is kept,
    // "a@b" vanishes silently, "10;x" is logged.
    static const QRegularExpression unusable(QStringLiteral(R"([\s<>@])"));
    watchedExtensions_.clear();
    for (const QString& extension : extensions) {
        if (extension.isEmpty() || unusable.match(extension).hasMatch()) {
            continue;
        }
        if (!isWatchableExtension(extension)) {
            logLine(LogSeverity::warning, LogSource::sip,
                    u"Presence not watched: the extension is not a plain SIP user part"_qs,
                    u"ortane_voice_service.watchPresence"_qs, LogFailure());
            continue;
        }
        watchedExtensions_.insert(extension);
    }
    subscribePresence();
}

void SipUaVoiceService::subscribePresence() {
    // Nothing is lost by returning: watchedExtensions_ keeps the set for a later call.
    if (!credentials_ || !state_.connectionUsable() || destroying_ || disposed_) {
        return;
    }
    for (const QString& extension : std::as_const(watchedExtensions_)) {
        if (presenceSubscriptions_.contains(extension)) {
            continue;
        }
        const std::string target = "sip:" + ortane::escapeUser(extension.toStdString()) + "@" +
                                   credentials_->realm().toStdString();
        try {
            helper_->subscribe(target);
            // Recorded only after subscribe() returned, so a failed extension is tried again on
            // the next call while the loop goes on with the others.
            presenceSubscriptions_.insert(extension);
        } catch (const std::exception& failure) {
            logFailure(LogSeverity::warning, LogSource::sip,
                       u"ortane_voice_service._subscribePresence"_qs, failure);
        }
    }
}

void SipUaVoiceService::clearPresence() {
    presence_.clear();
    presenceSubscriptions_.clear();
}

void SipUaVoiceService::onNewNotify(const VoiceSipNotify& notify) {
    if (destroying_ || disposed_) {
        return;
    }
    std::optional<QString> package;
    // Parameters and letter case are ignored: "Dialog;id=7" compares as "dialog".
    if (notify.event) {
        package = QString::fromStdString(*notify.event).section(u';', 0, 0).trimmed().toLower();
    }
    // Comes before the credentials and body checks, so a voicemail notice counts without either.
    if (package == u"message-summary") {
        ++voicemailRevision_;
        notifyUnchanged();
        return;
    }
    if (!credentials_ || !notify.body || package != u"dialog") {
        return;
    }
    const QString subscriptionState =
        QString::fromStdString(notify.subscriptionState.value_or(std::string()));
    // Listeners are told only when accept() returns true.
    if (presence_.accept(QString::fromStdString(*notify.body), clock_.now(), credentials_->realm(),
                         subscriptionState, watchedExtensions_)) {
        notifyUnchanged();
    }
}

void SipUaVoiceService::expirePresence() {
    if (presence_.expire(clock_.now())) {
        notifyUnchanged();
    }
}

}  // namespace nembra
