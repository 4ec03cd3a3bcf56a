#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <optional>

namespace nembra {

// One message of the user's voicemail box.
class VoicemailMessage {
public:
    struct Fields {
        // The media id, or the message id when there is no media id.
        QString id;
        QString name;
        QString extension;
        QString initials;
        QString transcript;
        // The service's folder, such as "new", "saved" or "deleted".
        QString folder = QStringLiteral("new");
        // Seconds as the service gives them: Unix seconds, or seconds since the start of the
        // Gregorian calendar for large values (see date()).
        std::optional<qint64> timestamp;
        std::optional<qint64> durationMs;

        bool operator==(const Fields&) const = default;
    };

    explicit VoicemailMessage(Fields fields);

    const QString& id() const { return fields_.id; }
    const QString& name() const { return fields_.name; }
    const QString& extension() const { return fields_.extension; }
    const QString& initials() const { return fields_.initials; }
    const QString& transcript() const { return fields_.transcript; }
    const QString& folder() const { return fields_.folder; }
    const std::optional<qint64>& timestamp() const { return fields_.timestamp; }
    const std::optional<qint64>& durationMs() const { return fields_.durationMs; }

    bool isUnread() const;

    // Length of the recording as minutes, ":" and two-digit seconds ("1:05").
    QString duration() const;

    // When the message was left, relative to now in the given time zone: "Today · 1:07 PM",
    // "Yesterday", else "Mar 5". Empty when there is no timestamp.
    QString date(const QDateTime& now, const QTimeZone& zone) const;
    // The same in the computer's time zone as it is at the moment of the call.
    QString date(const QDateTime& now) const;

    bool operator==(const VoicemailMessage&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
