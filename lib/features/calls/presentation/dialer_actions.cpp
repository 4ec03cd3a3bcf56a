/*
 * Decides what Enter does in the dialer, which match the arrow keys select and how far the list
 * scrolls, working only on the values passed in. Enter tries the selected row first, then a sole
 * match, then the typed number. Enter and the arrow keys filter the matches by the same dialable
 * test, so a row reached by arrow can also be called while the matches stay the same.
 */
#include "lib/features/calls/presentation/dialer_actions.h"

#include <algorithm>

#include "lib/features/calls/presentation/dialer_text.h"

namespace nembra {

namespace {

DialerCall callOf(const DialerMatch& match) {
    return {match.name, match.extension.trimmed(), match.initials};
}

DialerSubmit calling(std::optional<DialerCall> call) {
    if (!call)
        return {};
    return {DialerSubmit::Kind::call, std::move(call)};
}

QList<DialerMatch> dialable(const QList<DialerMatch>& matches) {
    QList<DialerMatch> result;
    std::copy_if(matches.begin(), matches.end(), std::back_inserter(result),
                 [](const DialerMatch& match) { return match.isDialable(); });
    return result;
}

// The one match of `matches` that passes `test`, or none when there are no or several.
template <typename Test>
std::optional<DialerMatch> onlyMatch(const QList<DialerMatch>& matches, Test test) {
    std::optional<DialerMatch> found;
    for (const DialerMatch& match : matches) {
        if (!test(match))
            continue;
        if (found)
            return std::nullopt;
        found = match;
    }
    return found;
}

}  // namespace

DialerSubmit dialerSubmit(const DialerSituation& situation) {
    if (situation.hasSession || situation.composing)
        return {};
    const QList<DialerMatch> candidates = dialable(situation.matches);
    // A selection counts only while the list is shown, and then it wins over the typed text.
    if (situation.listShown && situation.selectedId) {
        const auto selected = std::find_if(
            candidates.begin(), candidates.end(),
            [&](const DialerMatch& match) { return match.id == *situation.selectedId; });
        // The selected match is gone or not dialable, so the selection is cleared rather than
        // falling through to call someone the user did not choose.
        if (selected == candidates.end())
            return {DialerSubmit::Kind::clearSelection, std::nullopt};
        return calling(callOf(*selected));
    }
    // Until the cloud search is complete, more matches may arrive and a single match is not known
    // to be the only one.
    if (situation.cloudComplete) {
        if (const auto directory =
                onlyMatch(candidates, [](const DialerMatch& match) { return !match.isHistory; }))
            return calling(callOf(*directory));
        // Tests all matches, not just the dialable ones, so a directory match without a usable
        // number still keeps a history entry from being called in its place.
        const bool allHistory =
            std::all_of(situation.matches.begin(), situation.matches.end(),
                        [](const DialerMatch& match) { return match.isHistory; });
        if (situation.presentation == DialerPresentation::keypad && allHistory) {
            if (const auto history =
                    onlyMatch(candidates, [](const DialerMatch& match) { return match.isHistory; }))
                return calling(callOf(*history));
        }
    }
    // Reached only when no sole match was taken: with "20" typed and one dialable directory match
    // at 204, a complete search has already called 204.
    if (!dialerDestination(situation.text).isEmpty())
        return calling(dialerDialNumber(situation.text, situation.matches));
    if (situation.text.trimmed().isEmpty())
        return {};
    // The text is neither blank nor a number to dial, so the user has to pick from the list.
    return {DialerSubmit::Kind::showList, std::nullopt};
}

std::optional<DialerCall> dialerDialNumber(const QString& text, const QList<DialerMatch>& matches) {
    const QString destination = dialerDestination(text);
    if (destination.isEmpty())
        return std::nullopt;
    // Both numbers are compared through dialerNumberKey, but the call keeps the typed destination
    // and takes only the name and initials from the match. If two directory matches share the key,
    // the number itself serves as the name.
    const QString key = dialerNumberKey(destination);
    if (const auto named = onlyMatch(matches, [&](const DialerMatch& match) {
            return !match.isHistory && dialerNumberKey(match.extension) == key;
        }))
        return DialerCall{named->name, destination, named->initials};
    return DialerCall{destination, destination, destination.left(1)};
}

std::optional<QString> dialerMoveSelection(const QList<DialerMatch>& matches,
                                           const std::optional<QString>& selectedId, int step) {
    const QList<DialerMatch> candidates = dialable(matches);
    if (candidates.isEmpty())
        return std::nullopt;
    // A selected id that is no longer among the dialable matches is treated like no selection.
    const auto selected = std::find_if(
        candidates.begin(), candidates.end(),
        [&](const DialerMatch& match) { return selectedId && match.id == *selectedId; });
    if (selected == candidates.end())
        return step > 0 ? candidates.first().id : candidates.last().id;
    // With three candidates and the last selected, a step of 1 gives clamp(3, 0, 2) = 2, so the
    // selection stays. The empty check above keeps the upper bound from falling below 0.
    const qsizetype index =
        std::clamp<qsizetype>(selected - candidates.begin() + step, 0, candidates.size() - 1);
    return candidates.at(index).id;
}

// For row 5 at offset 0 in a viewport 200 high, top is 280 and bottom 336, so the target is 336 -
// 200 = 136. A row already in full view leaves the offset as it is, apart from the final clamp.
double dialerScrollToRow(int index, double offset, double viewportHeight, double contentHeight) {
    const double top = index * kDialerRowHeight;
    const double bottom = top + kDialerRowHeight;
    double target = offset;
    if (top < offset)
        target = top;
    else if (bottom > offset + viewportHeight)
        target = bottom - viewportHeight;
    // Content shorter than the viewport would make the upper bound negative, and std::clamp
    // requires that it is not below the lower one.
    return std::clamp(target, 0.0, std::max(0.0, contentHeight - viewportHeight));
}

}  // namespace nembra
