/*
 * Translates three enumerations to stored names and back through one table each. The member's
 * value is the index of its name, so both directions share the same table and can't disagree. Two
 * templates do the work, and the public functions only choose the table. Reordering a table
 * without its enumeration changes what names already stored mean.
 */
#include "lib/core/diagnostics/diagnostic_event.h"

#include <array>
#include <string_view>

namespace nembra {
namespace {

// Names in member order; the enumerations are dense from 0.
constexpr std::array<std::string_view, 18> kEventNames{
    "startup",
    "bootstrap",
    "accountSync",
    "authentication",
    "tokenRenewal",
    "sipRegistration",
    "sipTransport",
    "sipError",
    "queueConnection",
    "queueSnapshot",
    "queueCommand",
    "conferenceProvisioning",
    "conferenceOperation",
    "conferenceCleanup",
    "power",
    "phoneLink",
    "frameworkError",
    "platformError",
};

constexpr std::array<std::string_view, 5> kResultNames{"started", "succeeded", "failed",
                                                       "incomplete", "stopped"};

constexpr std::array<std::string_view, 17> kStateNames{
    "idle",
    "connecting",
    "connected",
    "disconnected",
    "registered",
    "unregistered",
    "failed",
    "live",
    "reconnecting",
    "offline",
    "error",
    "willSleep",
    "didWake",
    "conferenceArmed",
    "conferenceHostPresent",
    "conferenceConsulting",
    "conferenceMerged",
};

// The last member's value plus one must equal the table size: `stopped` is 4 and there are 5
// result names. Only the count is checked, not the order. Raise the size and add the name
// together, since an entry left out becomes an empty name.
static_assert(kEventNames.size() == static_cast<std::size_t>(DiagnosticEvent::platformError) + 1);
static_assert(kResultNames.size() == static_cast<std::size_t>(DiagnosticResult::stopped) + 1);
static_assert(kStateNames.size() ==
              static_cast<std::size_t>(DiagnosticState::conferenceMerged) + 1);

template <typename Enum, std::size_t N>
QString nameOf(const std::array<std::string_view, N>& names, Enum member) {
    // at() throws std::out_of_range for a value outside the table, such as one cast from a bad
    // number.
    const auto& name = names.at(static_cast<std::size_t>(member));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Compares exactly, case included, and gives none for an unknown name. The table decides the
// meaning: "failed" is index 2 among the results but 6 among the states.
template <typename Enum, std::size_t N>
std::optional<Enum> memberNamed(const std::array<std::string_view, N>& names, QStringView text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

QString diagnosticEventName(DiagnosticEvent event) {
    return nameOf(kEventNames, event);
}
QString diagnosticResultName(DiagnosticResult result) {
    return nameOf(kResultNames, result);
}
QString diagnosticStateName(DiagnosticState state) {
    return nameOf(kStateNames, state);
}

std::optional<DiagnosticEvent> diagnosticEventFromName(QStringView name) {
    return memberNamed<DiagnosticEvent>(kEventNames, name);
}
std::optional<DiagnosticResult> diagnosticResultFromName(QStringView name) {
    return memberNamed<DiagnosticResult>(kResultNames, name);
}
std::optional<DiagnosticState> diagnosticStateFromName(QStringView name) {
    return memberNamed<DiagnosticState>(kStateNames, name);
}

}  // namespace nembra
