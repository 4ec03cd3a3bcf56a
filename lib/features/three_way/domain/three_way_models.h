#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace nembra {

// An answer of the conference backend lacks a required member or has one of the wrong type.
class ThreeWayFormatException : public std::runtime_error {
public:
    explicit ThreeWayFormatException(const QString& what);
};

// What the conference backend offers.
struct ThreeWayCapabilities {
    bool enabled = false;
    // Direct consultation conferences are both the default and supported.
    bool directConsult = false;

    static ThreeWayCapabilities fromJson(const QJsonObject& object);
    bool operator==(const ThreeWayCapabilities&) const = default;
};

// Whether the user's device is set up on the backend for three-way calling.
struct ThreeWayProvisioning {
    bool ready = false;
    // "unprovisioned" when the backend names none; "failed" and "conflict" call for a repair.
    QString state = QStringLiteral("unprovisioned");

    static ThreeWayProvisioning fromJson(const QJsonObject& object);
    bool operator==(const ThreeWayProvisioning&) const = default;
};

struct ThreeWayParticipant {
    // Empty when the backend names none; "invited" and "transferred" can be disconnected.
    QString role;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> number;

    static ThreeWayParticipant fromJson(const QJsonObject& object);
    bool operator==(const ThreeWayParticipant&) const = default;
};

// One conference operation of the backend.
struct ThreeWayOperation {
    QString id;
    // The device that owns the operation.
    QString deviceId;
    // The SIP address of the conference bridge.
    QString bridgeUri;
    QString state;
    qint64 version = 0;
    QString mode = QStringLiteral("conference_consult_v1");
    QList<ThreeWayParticipant> participants;

    // "complete", "failed" or "expired".
    bool closed() const;

    static ThreeWayOperation fromJson(const QJsonObject& object);
    bool operator==(const ThreeWayOperation&) const = default;
};

// The conference client's failure. Its text is the code alone.
class ThreeWayApiException : public std::runtime_error {
public:
    ThreeWayApiException(QString code, int status = 0,
                         std::optional<ThreeWayOperation> operation = std::nullopt);

    const QString& code() const { return code_; }
    // The answer's HTTP status; 0 without an answer or for a failure the application raised.
    int status() const { return status_; }
    const std::optional<ThreeWayOperation>& operation() const { return operation_; }

    static ThreeWayApiException sessionChanged() {
        return ThreeWayApiException(QStringLiteral("session_changed"), 401);
    }

private:
    QString code_;
    int status_;
    std::optional<ThreeWayOperation> operation_;
};

}  // namespace nembra
