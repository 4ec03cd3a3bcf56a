// screens-bench: the call log's model work for one page with 10,000 calls in the history, and the
// company view's work for one keystroke of its search over 5,000 company users.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "lib/core/time/timer_source.h"
#include "lib/features/softphone/presentation/screens/call_log_model.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "support/ui/fake_home_screen_source.h"

namespace {

constexpr int kCalls = 10'000;
constexpr int kCompanyUsers = 5'000;
constexpr int kRounds = 50;

// The slowest of `kRounds` runs of `step`, in milliseconds.
template <typename Step>
double worstMs(Step step) {
    double worst = 0;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The round number goes to `step`, so that it can vary its input from one round to the
        // next.
        step(i);
        // Dividing the nanoseconds by 1e6 as a double keeps fractions of a millisecond. The
        // maximum is kept because a mean would hide a single slow step.
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    return worst;
}

// Reads every row of the page as a view would.
void readPage(const nembra::CallLogModel& log) {
    for (int row = 0; row < log.rowCount(); ++row) {
        // roleNames() is called again for each row, so its cost is part of the figure.
        for (int role : log.roleNames().keys()) {
            (void)log.data(log.index(row), role);
        }
    }
}

// A company directory that never changes, and timers that never fire.
class StillDirectory final : public nembra::ContactsScreenSource {
public:
    explicit StillDirectory(QList<nembra::Contact> contacts) : contacts_(std::move(contacts)) {}
    // Returned by value, but QList shares its data implicitly, so handing it out does not copy
    // 5,000 contacts.
    QList<nembra::Contact> contacts() const override { return contacts_; }
    bool directorySyncing() const override { return false; }
    std::optional<QString> companyPreferencesError() const override { return std::nullopt; }
    QCoro::Task<> loadCompanyPreferences(bool) override { co_return; }
    QCoro::Task<> toggleContactFavorite(QString) override { co_return; }
    QCoro::Task<> toggleContactHidden(QString) override { co_return; }
    void startCall(const QString&, const QString&, const QString&) override {}
    // The listener is dropped rather than stored, since the contacts never change; the fixed id
    // goes with a removal that does nothing.
    ListenerId addChangeListener(std::function<void()>) override { return 1; }
    void removeChangeListener(ListenerId) override {}

private:
    QList<nembra::Contact> contacts_;
};

// Drops each callback and returns a handle that is already inactive. Work put off to a timer would
// never run, so the figures hold only what happens within the timed call itself.
class StillTimers final : public nembra::TimerSource {
    class Handle final : public nembra::TimerHandle {
    public:
        void cancel() override {}
        bool isActive() const override { return false; }
    };

public:
    std::unique_ptr<nembra::TimerHandle> singleShot(std::chrono::milliseconds,
                                                    std::function<void()>) override {
        return std::make_unique<Handle>();
    }
    std::unique_ptr<nembra::TimerHandle> repeating(std::chrono::milliseconds,
                                                   std::function<void()>) override {
        return std::make_unique<Handle>();
    }
};

// Builds distinct users from few names: 7 first and 6 last names have no common factor, so the
// pairs repeat after 42 users, and the number at the end keeps names unique. User 8 is "Grace
// Turing 8" with extension 2008. Every 11th user is a favorite and every 13th is hidden; users 0
// and 143 are both.
QList<nembra::Contact> companyUsers() {
    const char* first[] = {"Ada", "Grace", "Alan", "Barbara", "Edsger", "Donald", "Katherine"};
    const char* last[] = {"Lovelace", "Hopper", "Turing", "Liskov", "Dijkstra", "Knuth"};
    QList<nembra::Contact> users;
    for (int i = 0; i < kCompanyUsers; ++i) {
        const QString name = QStringLiteral("%1 %2 %3").arg(first[i % 7], last[i % 6]).arg(i);
        users.append(nembra::Contact({.id = QString::number(i),
                                      .name = name,
                                      .extension = QString::number(2000 + i),
                                      .initials = name.left(1),
                                      .isFavorite = i % 11 == 0,
                                      .isHidden = i % 13 == 0}));
    }
    return users;
}

// Reads what the company view shows after a keystroke: the segment counts and every card.
void readCompanyView(const nembra::ContactsScreenModel& screen) {
    (void)screen.filterSegments();
    const nembra::CompanyContactList& cards = screen.cardList();
    for (int row = 0; row < cards.rowCount(); ++row) {
        for (int role : cards.roleNames().keys()) {
            (void)cards.data(cards.index(row), role);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto calls = nembra::testing::sampleCalls(
        kCalls, {nembra::CallType::incoming, nembra::CallType::outgoing, nembra::CallType::missed,
                 nembra::CallType::rejected});
    nembra::CallLogModel log;
    log.setPageSize(50);

    // Each round hands over the whole history again and then reads the page, so the figure covers
    // both.
    const double load = worstMs([&](int) {
        log.setCalls(calls);
        readPage(log);
    });
    // Even rounds go forward and odd rounds go back, so the run swaps between two neighbouring
    // pages and never nears the end of the 200 pages.
    const double page = worstMs([&](int i) {
        i % 2 == 0 ? log.showNextPage() : log.showPreviousPage();
        readPage(log);
    });
    // Alternating the two filters makes each round ask for a different one than the round before;
    // setting the same filter again would not measure a change.
    const nembra::CallLogFilter filters[] = {nembra::CallLogFilter::missed,
                                             nembra::CallLogFilter::all};
    const double filter = worstMs([&](int i) {
        log.setFilter(filters[i % 2]);
        readPage(log);
    });
    std::printf("call log, %d calls, 50 per page (worst of %d, budget 16 ms):\n", kCalls, kRounds);
    std::printf("  new history and its page: %.3f ms\n", load);
    std::printf("  next or previous page:    %.3f ms\n", page);
    std::printf("  filter change:            %.3f ms\n", filter);

    // The directory and the timers are declared before the model that is given them, so they are
    // destroyed after it.
    StillDirectory directory(companyUsers());
    StillTimers timers;
    nembra::ContactsScreenModel screen(directory, timers);
    // Types "ada lo" and deletes it letter by letter, then does the same with "204", digits that
    // occur in names and extensions. Each entry differs from the next, also where the list wraps
    // from "" to "a". The 50 rounds go through the 18 entries twice and then through the first 14.
    const QString typed[] = {"a",  "ad", "ada", "ada ", "ada l", "ada lo", "ada l", "ada ", "ada",
                             "ad", "a",  "",    "2",    "20",    "204",    "20",    "2",    ""};
    const double keystroke = worstMs([&](int i) {
        screen.setSearchText(typed[i % std::size(typed)]);
        readCompanyView(screen);
    });
    // The same keystrokes without reading the cards, which shows how much of the time is the
    // model's own. The run before ended on "20", so the first "a" is a real change here too.
    const double modelOnly = worstMs([&](int i) {
        screen.setSearchText(typed[i % std::size(typed)]);
        (void)screen.filterSegments();
    });
    std::printf("company view, %d users (worst of %d, budget 16 ms):\n", kCompanyUsers, kRounds);
    std::printf("  one keystroke of the search, model:          %.3f ms\n", modelOnly);
    std::printf("  one keystroke of the search, every card read: %.3f ms\n", keystroke);
    // The exit status is 0 only when all five worst times stay under the budget, so a script can
    // use the run as a check.
    return load < 16 && page < 16 && filter < 16 && keystroke < 16 && modelOnly < 16 ? 0 : 1;
}
