#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace nembra {

// The milestones the diagnostics journal records. In files, reports and log lines each member is
// written as its name.
enum class DiagnosticEvent {
    startup,
    bootstrap,
    accountSync,
    authentication,
    tokenRenewal,
    sipRegistration,
    sipTransport,
    sipError,
    queueConnection,
    queueSnapshot,
    queueCommand,
    conferenceProvisioning,
    conferenceOperation,
    conferenceCleanup,
    power,
    phoneLink,
    frameworkError,
    platformError,
};

enum class DiagnosticResult { started, succeeded, failed, incomplete, stopped };

// The names equal those of the voice registration and transport phases and of the queue
// connection states, so their recorders convert by name.
enum class DiagnosticState {
    idle,
    connecting,
    connected,
    disconnected,
    registered,
    unregistered,
    failed,
    live,
    reconnecting,
    offline,
    error,
    willSleep,
    didWake,
    conferenceArmed,
    conferenceHostPresent,
    conferenceConsulting,
    conferenceMerged,
};

QString diagnosticEventName(DiagnosticEvent event);
QString diagnosticResultName(DiagnosticResult result);
QString diagnosticStateName(DiagnosticState state);

std::optional<DiagnosticEvent> diagnosticEventFromName(QStringView name);
std::optional<DiagnosticResult> diagnosticResultFromName(QStringView name);
std::optional<DiagnosticState> diagnosticStateFromName(QStringView name);

}  // namespace nembra
