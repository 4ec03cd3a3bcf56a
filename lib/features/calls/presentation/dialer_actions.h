#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "lib/features/calls/presentation/dialer_match.h"

namespace nembra {

enum class DialerPresentation { header, keypad };

// A call the dialer starts: who, the number to dial and the avatar's initials.
struct DialerCall {
    QString name;
    QString number;
    QString initials;

    bool operator==(const DialerCall&) const = default;
};

// What the dialer sees when the user presses Enter or dials.
struct DialerSituation {
    QString text;
    QList<DialerMatch> matches;
    DialerPresentation presentation = DialerPresentation::header;
    bool hasSession = false;
    bool composing = false;
    bool listShown = false;
    std::optional<QString> selectedId;
    // No cloud search exists, or it has finished with every match.
    bool cloudComplete = true;
};

// What Enter does.
struct DialerSubmit {
    enum class Kind { nothing, clearSelection, call, showList };
    Kind kind = Kind::nothing;
    std::optional<DialerCall> call;

    bool operator==(const DialerSubmit&) const = default;
};

DialerSubmit dialerSubmit(const DialerSituation& situation);

// The call that dialling the typed number starts, named after the one directory match with that
// number; none when there is nothing to dial.
std::optional<DialerCall> dialerDialNumber(const QString& text, const QList<DialerMatch>& matches);

// The match the arrow keys select: down from none selects the first dialable match, up the
// last; otherwise one step, held at both ends. None when nothing is dialable.
std::optional<QString> dialerMoveSelection(const QList<DialerMatch>& matches,
                                           const std::optional<QString>& selectedId, int step);

inline constexpr double kDialerRowHeight = 56;

// The scroll offset that shows the row at `index` whole, moving as little as possible.
double dialerScrollToRow(int index, double offset, double viewportHeight, double contentHeight);

}  // namespace nembra
