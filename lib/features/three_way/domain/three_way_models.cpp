/*
 * Converts the backend's JSON into the conference records and defines the exceptions that report
 * bad answers and refused requests. The fromJson() functions share the text helpers, which throw
 * with the record and member name, so a wrong type stops the conversion and no half-filled record
 * is returned. Optional members may be absent or null, while flags count as set only when they are
 * the JSON value true. Reading an operation also reads its participants, so one bad participant
 * rejects the whole operation.
 */
#include "lib/features/three_way/domain/three_way_models.h"

#include <QJsonArray>
#include <cmath>

namespace nembra {

namespace {

[[noreturn]] void malformed(const QString& record, const QString& key) {
    throw ThreeWayFormatException(record + QStringLiteral(": invalid \"") + key +
                                  QStringLiteral("\""));
}

// Only the type is checked, so an empty string passes. Absent and null fail like any other type.
QString requiredText(const QJsonObject& object, const QString& record, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        malformed(record, key);
    }
    return value.toString();
}

// Absent and null read as none; any other type than text is malformed.
std::optional<QString> optionalText(const QJsonObject& object, const QString& record,
                                    const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        malformed(record, key);
    }
    return value.toString();
}

// Whole numbers are written without exponent or fraction, so 42.0 gives "42". The bound lies just
// below 2^53, up to which a double holds each integer exactly and the cast loses nothing. Other
// values keep 17 significant digits, enough to tell any two doubles apart.
QString numberText(double number) {
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
}

}  // namespace

ThreeWayFormatException::ThreeWayFormatException(const QString& what)
    : std::runtime_error(what.toStdString()) {}

ThreeWayCapabilities ThreeWayCapabilities::fromJson(const QJsonObject& object) {
    const QJsonValue modes = object.value(u"supportedModes");
    if (!modes.isUndefined() && !modes.isNull() && !modes.isArray()) {
        malformed(QStringLiteral("capabilities"), QStringLiteral("supportedModes"));
    }
    const QString direct = QStringLiteral("direct_consult_v2");
    // Direct consultation must be both the default mode and in the list. If the list is absent or
    // null, toArray() is empty and the result is false even when the default matches.
    // ThreeWayApi::create() requests this same mode string.
    return {
        .enabled = object.value(u"enabled") == QJsonValue(true),
        .directConsult = object.value(u"defaultMode").toString() == direct &&
                         modes.toArray().contains(QJsonValue(direct)),
    };
}

ThreeWayProvisioning ThreeWayProvisioning::fromJson(const QJsonObject& object) {
    const QString record = QStringLiteral("provisioning");
    // Called only for its check: the text is dropped, but an "error" of another type makes the
    // record malformed. The participant's "callId" and the operation's "error" are handled the
    // same way.
    optionalText(object, record, QStringLiteral("error"));
    ThreeWayProvisioning provisioning;
    // Compares with the JSON value true, so an absent member, the text "true" and the number 1 all
    // leave it false.
    provisioning.ready = object.value(u"ready") == QJsonValue(true);
    if (auto state = optionalText(object, record, QStringLiteral("state"))) {
        provisioning.state = *state;
    }
    return provisioning;
}

ThreeWayParticipant ThreeWayParticipant::fromJson(const QJsonObject& object) {
    const QString record = QStringLiteral("participant");
    optionalText(object, record, QStringLiteral("callId"));
    ThreeWayParticipant participant;
    participant.role = optionalText(object, record, QStringLiteral("role")).value_or(QString());
    // The id may arrive as text or as a number and is kept as text either way, so 42 and "42"
    // yield the same participant id. Absent and null leave the field at its default.
    const QJsonValue id = object.value(u"participantId");
    if (id.isString()) {
        participant.id = id.toString();
    } else if (id.isDouble()) {
        participant.id = numberText(id.toDouble());
    } else if (!id.isUndefined() && !id.isNull()) {
        malformed(record, QStringLiteral("participantId"));
    }
    participant.name = optionalText(object, record, QStringLiteral("callerIdName"));
    participant.number = optionalText(object, record, QStringLiteral("callerIdNumber"));
    return participant;
}

// Any other state, including one this code does not know, counts as still open.
bool ThreeWayOperation::closed() const {
    return state == u"complete" || state == u"failed" || state == u"expired";
}

ThreeWayOperation ThreeWayOperation::fromJson(const QJsonObject& object) {
    const QString record = QStringLiteral("operation");
    optionalText(object, record, QStringLiteral("error"));
    ThreeWayOperation operation;
    operation.id = requiredText(object, record, QStringLiteral("operationId"));
    operation.deviceId = requiredText(object, record, QStringLiteral("deviceId"));
    operation.bridgeUri = requiredText(object, record, QStringLiteral("bridgeUri"));
    operation.state = requiredText(object, record, QStringLiteral("state"));
    const QJsonValue version = object.value(u"version");
    if (!version.isDouble() || !std::isfinite(version.toDouble())) {
        malformed(record, QStringLiteral("version"));
    }
    // The fraction is cut off, not rounded: 3.7 becomes 3. The check above comes first because
    // converting a non-finite double to an integer is undefined.
    operation.version = static_cast<qint64>(std::trunc(version.toDouble()));
    if (auto mode = optionalText(object, record, QStringLiteral("operationMode"))) {
        operation.mode = *mode;
    }
    const QJsonValue participants = object.value(u"participants");
    if (participants.isArray()) {
        for (const QJsonValue& item : participants.toArray()) {
            if (!item.isObject()) {
                malformed(record, QStringLiteral("participants"));
            }
            operation.participants.append(ThreeWayParticipant::fromJson(item.toObject()));
        }
    } else if (!participants.isUndefined() && !participants.isNull()) {
        malformed(record, QStringLiteral("participants"));
    }
    return operation;
}

// The base class is initialised before the members, so the code is copied into what() before it is
// moved into its field.
ThreeWayApiException::ThreeWayApiException(QString code, int status,
                                           std::optional<ThreeWayOperation> operation)
    : std::runtime_error(code.toStdString()),
      code_(std::move(code)),
      status_(status),
      operation_(std::move(operation)) {}

}  // namespace nembra
