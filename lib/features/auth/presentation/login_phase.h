#pragma once

#include <QString>

namespace nembra {

// The sign-in screen's phases, in order.
enum class LoginPhase { signIn, recovery, sent, notFound };

// What one phase shows: its title and subtitle, the first field's label and hint, and the
// main and link buttons ("" for none).
struct LoginPhaseTexts {
    QString title;
    QString subtitle;
    QString firstLabel;
    QString firstHint;
    QString mainLabel;
    QString mainBusyLabel;
    QString linkLabel;
};

const LoginPhaseTexts& loginPhaseTexts(LoginPhase phase);
QString loginPhaseName(LoginPhase phase);

// Where each button of a phase leads; the main buttons of signIn and recovery run their
// request instead.
LoginPhase mainButtonTarget(LoginPhase phase);
LoginPhase linkButtonTarget(LoginPhase phase);

}  // namespace nembra
