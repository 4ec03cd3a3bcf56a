/*
 * Reads presence notifications and keeps one entry per watched extension. A document passes size,
 * syntax, address and watch-list checks before stored state is touched; then it is merged into the
 * entry, replaces it or removes it. The caller drives time: it hands in the present moment, must
 * ask for expiry itself, and reads a snapshot of the result.
 */
#include "lib/features/voice/application/sip_presence_tracker.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <vector>

#include "ortane/utils.h"

namespace nembra {

namespace {

struct DialogReport {
    QString id;
    std::optional<QString> state;
};

struct DialogInfoDocument {
    QString entity;
    std::optional<QString> version;
    QString state;
    std::vector<DialogReport> dialogs;
};

// Reads the parts of a dialog-info document the tracker uses; none when the document is not
// well formed, carries a DTD or has another root.
std::optional<DialogInfoDocument> readDocument(const QString& body) {
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(true);
    DialogInfoDocument document;
    // Counts open elements: the root is 1, a dialog 2, its state 3. Elements of the same names at
    // other depths are thus passed over.
    int depth = 0;
    DialogReport* dialog = nullptr;
    bool inFirstState = false;
    bool sawRoot = false;
    QString stateText;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            case QXmlStreamReader::StartElement: {
                ++depth;
                const auto name = reader.name();
                if (depth == 1) {
                    if (name != u"dialog-info") {
                        return std::nullopt;
                    }
                    sawRoot = true;
                    const auto attributes = reader.attributes();
                    document.entity = attributes.value(QLatin1StringView("entity")).toString();
                    if (attributes.hasAttribute(QLatin1StringView("version"))) {
                        document.version =
                            attributes.value(QLatin1StringView("version")).toString();
                    }
                    document.state = attributes.value(QLatin1StringView("state")).toString();
                } else if (depth == 2 && name == u"dialog") {
                    DialogReport report;
                    // Without an id attribute the string stays null, and accept() later skips the
                    // report.
                    if (reader.attributes().hasAttribute(QLatin1StringView("id"))) {
                        report.id = reader.attributes().value(QLatin1StringView("id")).toString();
                    }
                    document.dialogs.push_back(report);
                    // Points into the vector, which may move its elements when it grows; it is
                    // renewed after each push and cleared at the dialog's end tag.
                    dialog = &document.dialogs.back();
                } else if (depth == 3 && dialog && name == u"state" && !dialog->state) {
                    inFirstState = true;
                    stateText.clear();
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (depth == 3 && inFirstState) {
                    dialog->state = stateText.trimmed();
                    inFirstState = false;
                } else if (depth == 2) {
                    dialog = nullptr;
                }
                --depth;
                break;
            case QXmlStreamReader::Characters:
                if (inFirstState) {
                    // Text can arrive in several pieces, for example around an XML comment, so it
                    // is collected until the end tag.
                    stateText += reader.text();
                }
                break;
            default:
                break;
        }
    }
    // The loop also ends on a syntax error, so what was gathered until then is dropped here.
    if (reader.hasError() || !sawRoot) {
        return std::nullopt;
    }
    return document;
}

// The extension as the entity's user part names it; none when an escape is bad.
std::optional<QString> percentDecoded(const QString& text) {
    const auto decoded = ortane::percentDecodeUtf8(text.toStdString());
    if (!decoded) {
        return std::nullopt;
    }
    return QString::fromStdString(*decoded);
}

// Finds the parameter only at the start or after a semicolon. "active;expires=600" gives 600, 7200
// is cut to 3600, and a value without the parameter gives 900.
int expiresSeconds(const QString& subscriptionState) {
    static const QRegularExpression pattern(QStringLiteral(R"((?:^|;)\s*expires=(\d+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(subscriptionState);
    if (!match.hasMatch()) {
        return SipPresenceTracker::kDefaultExpiresSeconds;
    }
    bool ok = false;
    const qlonglong seconds = match.captured(1).toLongLong(&ok);
    if (!ok) {
        // More digits than any integer holds: beyond the limit anyway.
        return SipPresenceTracker::kMaxExpiresSeconds;
    }
    return static_cast<int>(
        std::clamp<qlonglong>(seconds, 0, SipPresenceTracker::kMaxExpiresSeconds));
}

// The comparison is exact; an unlisted state is stored by accept() but does not make the extension
// busy.
bool isLive(const QString& state) {
    return state == u"trying" || state == u"proceeding" || state == u"early" ||
           state == u"confirmed";
}

}  // namespace

bool SipPresenceTracker::accept(const QString& body, const QDateTime& now, const QString& realm,
                                const QString& subscriptionState, const QSet<QString>& watched) {
    if (body.size() > kMaxBodyLength) {
        return false;
    }
    const auto document = readDocument(body);
    if (!document) {
        return false;
    }
    static const QRegularExpression entityPattern(QStringLiteral(R"(^sips?:([^@;]+)@([^;>]+))"));
    const auto entity = entityPattern.match(document->entity);
    // The host part runs up to a semicolon or angle bracket, so a port in the entity takes part in
    // the comparison with the realm.
    if (!entity.hasMatch() || entity.captured(2).toLower() != realm.toLower()) {
        return false;
    }
    const auto extension = percentDecoded(entity.captured(1));
    if (!extension || !watched.contains(*extension)) {
        return false;
    }
    // A terminated subscription needs neither version nor dialogs, and gives true even if nothing
    // was stored.
    if (subscriptionState.toLower().startsWith(u"terminated")) {
        entries_.remove(*extension);
        return true;
    }
    if (!document->version) {
        return false;
    }
    bool numeric = false;
    const qint64 version = document->version->toLongLong(&numeric, 10);
    if (!numeric) {
        return false;
    }
    const bool full = document->state == u"full";
    const auto stored = entries_.constFind(*extension);
    // A partial document is usable only as the direct successor: with version 4 stored, 5 merges,
    // but 4 or 7 drops the entry. Later partial documents cannot restore it; only a full one does.
    if (!full && (stored == entries_.constEnd() || version != stored->version + 1)) {
        entries_.remove(*extension);
        return true;
    }
    Entry entry;
    // A full document starts from an empty dialog list, so dialogs it leaves out are forgotten,
    // and its version is taken without comparison.
    if (!full) {
        entry.dialogs = stored->dialogs;
    }
    for (const DialogReport& dialog : document->dialogs) {
        if (dialog.id.isNull() || !dialog.state) {
            continue;
        }
        if (*dialog.state == u"terminated") {
            entry.dialogs.remove(dialog.id);
        } else {
            entry.dialogs.insert(dialog.id, *dialog.state);
        }
    }
    entry.version = version;
    entry.expires = now.addSecs(expiresSeconds(subscriptionState));
    // One live dialog is enough. If the only stored dialog was "confirmed" and a partial document
    // reports it "terminated", the list is empty and the extension becomes available.
    const bool busy = std::any_of(entry.dialogs.cbegin(), entry.dialogs.cend(), isLive);
    entry.presence = busy ? Presence::busy : Presence::available;
    entries_.insert(*extension, entry);
    return true;
}

bool SipPresenceTracker::expire(const QDateTime& now) {
    const auto before = entries_.size();
    entries_.removeIf([&](const auto& item) { return item.value().expires <= now; });
    return entries_.size() != before;
}

void SipPresenceTracker::clear() {
    entries_.clear();
}

// Does not look at the clock: a lapsed entry is still reported until expire() runs, and an
// extension without an entry is absent, not available.
QHash<QString, Presence> SipPresenceTracker::states() const {
    QHash<QString, Presence> states;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        states.insert(it.key(), it->presence);
    }
    return states;
}

}  // namespace nembra
