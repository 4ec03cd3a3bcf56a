/*
 * Gives the home screen a call history and phase chosen by the test, and builds sample histories
 * for it. `sampleCalls` derives each field from the call's index, so the same arguments give the
 * same list and a test can work out the expected texts.
 */
#pragma once

#include <QStringList>
#include <vector>

#include "lib/features/softphone/presentation/screens/home_screen_source.h"

namespace nembra::testing {

// A history and a call phase set by the test; started calls are recorded.
class FakeHomeScreenSource final : public HomeScreenSource {
public:
    std::vector<RecentCall> recentCalls() const override { return calls; }
    std::optional<CallPhase> callPhase() const override { return phase; }
    QCoro::Task<void> startCall(QString name, QString number, QString initials) override {
        // Joined into one entry, so a call to Ada Lovelace at 204 reads "Ada Lovelace|204|AL".
        started.append(name + "|" + number + "|" + initials);
        co_return;
    }

    std::vector<RecentCall> calls;
    std::optional<CallPhase> phase;
    QStringList started;
};

// `count` calls "c1"…, newest first, the types taken in turn from `types`.
inline std::vector<RecentCall> sampleCalls(int count,
                                           std::vector<CallType> types = {CallType::incoming}) {
    static const char* const names[] = {"Ada Lovelace",    "Grace Hopper",   "Alan Turing",
                                        "Edsger Dijkstra", "Barbara Liskov", "Donald Knuth"};
    std::vector<RecentCall> calls;
    // A count of zero gives an empty list; a negative one would turn into a huge size here and
    // throw.
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(names[i % 6]);
        // `types` must hold at least one entry, since its size is the divisor. Missed calls carry
        // no duration.
        const bool noDuration = types[i % types.size()] == CallType::missed;
        // For i = 13 this gives id "c14", Grace Hopper, extension 213, "Dec 14, 09:13" and
        // initials "GH"; the duration is "1:31", from 13 % 12 and 91 % 60. Names repeat after 6
        // calls and days after 20, but ids keep counting.
        calls.emplace_back(RecentCall::Fields{
            .id = QStringLiteral("c%1").arg(i + 1),
            .type = types[i % types.size()],
            .name = name,
            .extension = QString::number(200 + i % 50),
            .duration = noDuration ? std::nullopt
                                   : std::optional<QString>(QStringLiteral("%1:%2").arg(i % 12).arg(
                                         i * 7 % 60, 2, 10, QLatin1Char('0'))),
            .when = QStringLiteral("Dec %1, 09:%2")
                        .arg(27 - i % 20)
                        .arg(i % 60, 2, 10, QLatin1Char('0')),
            .initials = name.left(1) + name.section(' ', 1).left(1),
            .company = "Acme"});
    }
    return calls;
}

}  // namespace nembra::testing
