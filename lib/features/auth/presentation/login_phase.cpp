/*
 * Looks up what the sign-in screen shows in a phase and where its buttons lead, so the model need
 * only hold the current phase.
 */
#include "lib/features/auth/presentation/login_phase.h"

#include <array>

namespace nembra {
namespace {

const std::array<LoginPhaseTexts, 4>& phaseTexts() {
    // The rows follow the order of LoginPhase, whose value is the index: signIn is 0 and notFound
    // is 3. Within a row the strings fill LoginPhaseTexts in field order, so a new phase or field
    // needs the same position in both places.
    static const std::array<LoginPhaseTexts, 4> texts{{
        {"Welcome back", "Sign in to continue", "Username", "Enter your username", "Log In",
         "Logging In...", "Forgot password?"},
        {"Reset your password", "Enter the email and account name connected to your Nembra login.",
         "Email address", "Enter your email address", "Reset password", "Sending email...",
         "Back to sign in"},
        {"Check your email", "Your reset link is on its way.", "", "", "Back to sign in", "", ""},
        {"Account not found", "Check your login details and try again.", "", "", "Try again", "",
         "Back to sign in"},
    }};
    return texts;
}

}  // namespace

const LoginPhaseTexts& loginPhaseTexts(LoginPhase phase) {
    // The table is static, so the returned reference stays valid; at() throws for a phase without
    // a row.
    return phaseTexts().at(static_cast<std::size_t>(phase));
}

QString loginPhaseName(LoginPhase phase) {
    switch (phase) {
        case LoginPhase::signIn:
            return QStringLiteral("signIn");
        case LoginPhase::recovery:
            return QStringLiteral("recovery");
        case LoginPhase::sent:
            return QStringLiteral("sent");
        case LoginPhase::notFound:
            return QStringLiteral("notFound");
    }
    return {};
}

LoginPhase mainButtonTarget(LoginPhase phase) {
    switch (phase) {
        case LoginPhase::sent:
            return LoginPhase::signIn;
        case LoginPhase::notFound:
            return LoginPhase::recovery;
        default:
            return phase;
    }
}

LoginPhase linkButtonTarget(LoginPhase phase) {
    return phase == LoginPhase::signIn ? LoginPhase::recovery : LoginPhase::signIn;
}

}  // namespace nembra
