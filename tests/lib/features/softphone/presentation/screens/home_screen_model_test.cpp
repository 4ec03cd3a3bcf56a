/*
 * Checks the home screen's call log and the screen around it. CallLogModel takes the whole history
 * through setCalls(), filters it and shows one page of it as rows; HomeScreenModel feeds it from
 * the source on refresh(), follows the call phase and starts calls from rows. The paging tests
 * work on the log alone, with a model tester attached, and the view tests load the QML over both
 * models. Sample calls have the ids c1, c2 and so on, newest first, so a row's id tells its place
 * in the history.
 */
#include "lib/features/softphone/presentation/screens/home_screen_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QPointer>
#include <QAccessible>

#include "support/ui/fake_home_screen_source.h"
#include "support/ui/hostile_text.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeHomeScreenSource;
using testing::sampleCalls;

class CallLogPagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGuiApplication();
        // 42 calls at the default 10 per page give four full pages and one with two rows, so both
        // a full and a short page can be tested.
        log.setCalls(sampleCalls(42));
    }

    // Ends because each step moves on one page and canShowNext() turns false on the last.
    void toLastPage() {
        while (log.canShowNext()) {
            log.showNextPage();
        }
    }

    CallLogModel log;
    // Declared after log because it is built from it; it is also destroyed first, while log still
    // exists.
    QAbstractItemModelTester tester{&log, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(CallLogPagingTest, FortyTwoCallsMakeFivePagesEndingAt41To42) {
    EXPECT_EQ(log.pageCount(), 5);
    EXPECT_EQ(log.rangeText(), "1–10 of 42 calls");
    EXPECT_FALSE(log.canShowPrevious());
    log.showNextPage();
    EXPECT_EQ(log.rangeText(), "11–20 of 42 calls");
    toLastPage();
    EXPECT_EQ(log.pageIndex(), 4);
    EXPECT_EQ(log.rangeText(), "41–42 of 42 calls");
    EXPECT_EQ(log.rowCount(), 2);
    EXPECT_FALSE(log.canShowNext());
    // Asking for a page beyond the last does nothing. Page index 4 still starts with c41, the call
    // after 4 × 10.
    log.showNextPage();
    EXPECT_EQ(log.pageIndex(), 4);
    EXPECT_EQ(log.data(log.index(0), CallLogModel::callIdRole), "c41");
}

TEST_F(CallLogPagingTest, ShrinkingClampsToTheLastPageAndNeverRaises) {
    toLastPage();
    log.setCalls(sampleCalls(35));
    // 35 calls make four pages, so index 4 is pulled back to 3. When the fifth page returns, the
    // index stays at 3; it doesn't go back to where it was.
    EXPECT_EQ(log.pageIndex(), 3);
    EXPECT_EQ(log.rangeText(), "31–35 of 35 calls");
    log.setCalls(sampleCalls(42));
    EXPECT_EQ(log.pageIndex(), 3);
    log.setCalls({});
    EXPECT_EQ(log.pageIndex(), 0);
}

TEST_F(CallLogPagingTest, PageSizeChangeReturnsToTheFirstPage) {
    log.showNextPage();
    log.showNextPage();
    log.setPageSize(25);
    EXPECT_EQ(log.pageIndex(), 0);
    // 42 calls at 25 per page make two pages, 25 and 17.
    EXPECT_EQ(log.pageCount(), 2);
    EXPECT_EQ(log.rangeText(), "1–25 of 42 calls");
    log.showNextPage();
    // Setting the size it already has is no change, so the page is kept.
    log.setPageSize(25);
    EXPECT_EQ(log.pageIndex(), 1);
}

// The ids of the rows on show, top first.
std::vector<QString> shownIds(const CallLogModel& log) {
    std::vector<QString> ids;
    // Rows are counted within the page, so this gives at most one page of ids.
    for (int row = 0; row < log.rowCount(); ++row) {
        ids.push_back(log.data(log.index(row), CallLogModel::callIdRole).toString());
    }
    return ids;
}

// What the view is told when the history changes under the page it shows.
struct RowChanges {
    // The spies connect here, so they count only what happens after construction. Each step below
    // builds a new one in its own scope to start again from zero.
    explicit RowChanges(CallLogModel& log)
        : resets(&log, &QAbstractItemModel::modelReset),
          inserted(&log, &QAbstractItemModel::rowsInserted),
          removed(&log, &QAbstractItemModel::rowsRemoved),
          changed(&log, &QAbstractItemModel::dataChanged) {}
    QSignalSpy resets;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
};

TEST_F(CallLogPagingTest, ACallThatJustEndedMovesTheRowsOnShowInsteadOfMakingThemAgain) {
    std::vector<RecentCall> history = sampleCalls(42);
    // Puts a call at the front and passes the whole history on, as when a call has just ended. The
    // history is kept between the steps, so later ones build on the calls added before.
    const auto withNewest = [&](const QString& id, const QString& when) {
        history.insert(history.begin(),
                       RecentCall(RecentCall::Fields{.id = id, .name = "Newest", .when = when}));
        log.setCalls(history);
    };
    {
        RowChanges changes(log);
        withNewest("n1", "Now");
        EXPECT_EQ(changes.resets.count(), 0);
        // The page holds ten rows: n1 comes in at the top and c10 goes out at the bottom. The nine
        // rows between keep their content, so no change is reported for them.
        EXPECT_EQ(changes.inserted.count(), 1);
        EXPECT_EQ(changes.removed.count(), 1) << "the full page lets its last row go";
        EXPECT_EQ(changes.changed.count(), 0);
    }
    std::vector<QString> expected = {"n1", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
    EXPECT_EQ(shownIds(log), expected);
    EXPECT_EQ(log.rangeText(), "1–10 of 43 calls");

    // A row whose text moved on is changed in place.
    history[1] = RecentCall(RecentCall::Fields{.id = "c1", .name = "Renamed", .when = "Later"});
    {
        RowChanges changes(log);
        log.setCalls(history);
        // The id stays c1, so the row counts as the same call with new content. It is index 1
        // because n1 stands before it.
        EXPECT_EQ(changes.resets.count(), 0);
        EXPECT_EQ(changes.changed.count(), 1);
    }
    EXPECT_EQ(log.data(log.index(1), CallLogModel::nameRole), "Renamed");

    // On a later page the rows shift by one as well.
    log.showNextPage();
    {
        RowChanges changes(log);
        withNewest("n2", "Now");
        EXPECT_EQ(changes.resets.count(), 0);
    }
    // n2, n1 and c1 to c8 now fill the first page, so the second begins with c9.
    expected = {"c9", "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18"};
    EXPECT_EQ(shownIds(log), expected);

    // A history that has nothing in common with the page resets it.
    {
        RowChanges changes(log);
        log.setCalls(sampleCalls(3));
        // The page showed c9 to c18 and the new history has only c1 to c3. No row can be kept, and
        // the page falls back to the first.
        EXPECT_EQ(changes.resets.count(), 1);
    }
    expected = {"c1", "c2", "c3"};
    EXPECT_EQ(shownIds(log), expected);
}

TEST_F(CallLogPagingTest, EmptyLog) {
    log.setCalls({});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(log.rangeText(), "0–0 of 0 calls");
    // An empty log still counts as one page, so index 0 remains valid and neither direction can be
    // paged.
    EXPECT_EQ(log.pageCount(), 1);
    EXPECT_EQ(log.pageIndex(), 0);
    EXPECT_FALSE(log.canShowPrevious());
    EXPECT_FALSE(log.canShowNext());
    EXPECT_EQ(log.rowCount(), 0);
}

TEST(CallLogFilterTest, EachFilterKeepsItsTypeInOrderAndAllKeepsEverything) {
    testing::ensureGuiApplication();
    CallLogModel log;
    // The five types repeat over the 20 calls, with incoming twice in each round, so the filters
    // keep different numbers: 8 incoming and 4 of each other type.
    log.setCalls(sampleCalls(20, {CallType::incoming, CallType::outgoing, CallType::missed,
                                  CallType::rejected, CallType::incoming}));
    // With 50 per page the whole result fits on one page, so pageCalls() gives all matches.
    log.setPageSize(50);
    EXPECT_EQ(log.total(), 20);
    const std::pair<CallLogFilter, CallType> cases[] = {
        {CallLogFilter::incoming, CallType::incoming},
        {CallLogFilter::outgoing, CallType::outgoing},
        {CallLogFilter::missed, CallType::missed},
        {CallLogFilter::rejected, CallType::rejected},
    };
    for (const auto& [filter, type] : cases) {
        log.setFilter(filter);
        QStringList ids;
        for (const RecentCall& call : log.pageCalls()) {
            EXPECT_EQ(call.type(), type);
            ids.append(call.id());
        }
        // The expected ids come from a plain pass over the same sample, which checks the order as
        // well as the choice.
        QStringList expected;
        for (const RecentCall& call :
             sampleCalls(20, {CallType::incoming, CallType::outgoing, CallType::missed,
                              CallType::rejected, CallType::incoming})) {
            if (call.type() == type) {
                expected.append(call.id());
            }
        }
        EXPECT_EQ(ids, expected) << qPrintable(callLogFilterName(filter));
    }
}

TEST(CallLogRowTest, RowTextsAndTypeColours) {
    testing::ensureGuiApplication();
    CallLogModel log;
    log.setCalls(sampleCalls(
        4, {CallType::incoming, CallType::outgoing, CallType::missed, CallType::rejected}));
    // The colours are written as alpha, red, green, blue; the leading FF makes them opaque. Row n
    // has type n, because the sample holds one call of each.
    const std::pair<QString, QRgb> types[] = {{"Incoming", 0xFF4ADE80},
                                              {"Outgoing", 0xFF38BDF8},
                                              {"Missed", 0xFFF87171},
                                              {"Rejected", 0xFFFB923C}};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(log.data(log.index(row), CallLogModel::typeLabelRole), types[row].first);
        EXPECT_EQ(log.data(log.index(row), CallLogModel::typeColorRole).value<QColor>().rgba(),
                  types[row].second);
    }
    // A missed call has no duration: the text is a dash, and the role beside it tells the view so
    // without its having to compare texts.
    EXPECT_EQ(log.data(log.index(2), CallLogModel::durationRole), "—");
    EXPECT_FALSE(log.data(log.index(2), CallLogModel::hasDurationRole).toBool());
    EXPECT_EQ(log.data(log.index(0), CallLogModel::callTooltipRole), "Call Ada Lovelace");
}

TEST(HomeScreenModelTest, FilterChangeShowsItsFirstPage) {
    testing::ensureGuiApplication();
    FakeHomeScreenSource source;
    source.calls = sampleCalls(42, {CallType::incoming, CallType::missed});
    HomeScreenModel home(source);
    home.callLog()->showNextPage();
    home.selectFilter("missed");
    EXPECT_EQ(home.filterName(), "missed");
    EXPECT_EQ(home.callLog()->pageIndex(), 0);
    // Every second of the 42 calls is missed, which leaves 21.
    EXPECT_EQ(home.callLog()->total(), 21);
}

TEST(HomeScreenModelTest, OnlyAConnectedCallShowsTheWorkspaceWhichResetsPagingButNotTheFilter) {
    testing::ensureGuiApplication();
    FakeHomeScreenSource source;
    // 45 of the 90 calls are outgoing. At 25 per page they make two pages, so page index 1 is
    // valid and can be seen to reset.
    source.calls = sampleCalls(90, {CallType::incoming, CallType::outgoing});
    HomeScreenModel home(source);
    home.selectFilter("outgoing");
    home.callLog()->setPageSize(25);
    home.callLog()->showNextPage();
    // A call that is still ringing or dialling leaves the idle face, and the page the user was on,
    // as they are.
    for (CallPhase phase : {CallPhase::incoming, CallPhase::dialing}) {
        source.phase = phase;
        home.refresh();
        EXPECT_FALSE(home.inCall());
        EXPECT_EQ(home.callLog()->pageIndex(), 1);
    }
    source.phase = CallPhase::active;
    home.refresh();
    EXPECT_TRUE(home.inCall());
    // No phase means no call. Back on the idle face, the page and the page size have their
    // defaults again, while the chosen filter stays.
    source.phase.reset();
    home.refresh();
    EXPECT_FALSE(home.inCall());
    EXPECT_EQ(home.callLog()->pageIndex(), 0);
    EXPECT_EQ(home.callLog()->pageSize(), 10);
    EXPECT_EQ(home.filterName(), "outgoing");
}

TEST(HomeScreenModelTest, ARowCallsItsNameExtensionAndInitials) {
    testing::ensureGuiApplication();
    FakeHomeScreenSource source;
    source.calls = sampleCalls(12);
    HomeScreenModel home(source);
    home.callLog()->showNextPage();
    // The row is counted within the page: row 1 of the second page is c12. Row 5 doesn't exist
    // there, as 12 calls leave two rows on that page, so the second request starts nothing.
    home.callRow(1);
    home.callRow(5);
    EXPECT_EQ(source.started, QStringList{"Donald Knuth|211|DK"});
}

TEST(HomeScreenViewTest, RowsFooterAndPagingButtons) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    FakeHomeScreenSource source;
    source.calls = sampleCalls(42);
    HomeScreenModel home(source);
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/HomeScreen.qml",
                          {{"model", QVariant::fromValue(&home)}});
    ASSERT_TRUE(view.errors().isEmpty()) << view.errors().join('\n').toStdString();
    ASSERT_NE(view.find("call-log-row-c1"), nullptr);
    EXPECT_EQ(view.find("call-log-range")->property("text"), "1–10 of 42 calls");
    EXPECT_FALSE(view.find("call-log-previous-page")->isEnabled());
    view.click("call-log-next-page");
    EXPECT_EQ(home.callLog()->pageIndex(), 1);
    EXPECT_NE(view.find("call-log-row-c11"), nullptr);
    // The row's button passes through the same path as callRow() and gives the same call as in the
    // model test.
    view.click("call-log-call-c12");
    EXPECT_EQ(source.started, QStringList{"Donald Knuth|211|DK"});
    // Changing the source is not enough; refresh() carries the empty history to the log, and the
    // event round lets the view follow.
    source.calls.clear();
    home.refresh();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.find("call-log-empty")->isVisible());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST(HomeScreenViewTest, TheIdleFaceIsTheCallLayoutWithTheLogBesideOrBelowTheDialer) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    FakeHomeScreenSource source;
    source.calls = sampleCalls(42);
    HomeScreenModel home(source);
    // The dialer is given as a component, here a plain rectangle with a known height of 400, so
    // the positions below can be worked out exactly.
    const QByteArray scene = R"(
        import QtQuick
        import Nembra.Softphone.Screens
        HomeScreen {
            dialer: Component { Rectangle { objectName: "home-dialer"; implicitHeight: 400 } }
        }
    )";
    testing::QmlView view(testing::inlineQml(scene), {{"model", QVariant::fromValue(&home)}},
                          {1032, 860});
    QCoreApplication::processEvents();
    // QPointers turn null if the layout destroys its items when the window is resized, so the
    // later comparisons also show that the items were kept and not made again.
    QPointer<QQuickItem> log = view.find("call-log");
    QPointer<QQuickItem> dialer = view.find("home-dialer");
    ASSERT_TRUE(log && dialer);
    // Wide: the log, a 32 px gap, the 300 px dialer on the right, within the page's margins.
    EXPECT_EQ(dialer->mapToScene({0, 0}), QPointF(1032 - 20 - 300, 20));
    EXPECT_EQ(log->mapToScene({0, 0}), QPointF(20, 20));
    // 1032 less 40 for the margins, 300 for the dialer and 32 for the gap leaves 660.
    EXPECT_EQ(log->width(), 1032 - 40 - 300 - 32);
    EXPECT_EQ(log->height(), 860 - 40) << "the log fills the height beside the dialer";
    EXPECT_FALSE(log->property("embedded").toBool());
    // Leaves the first page on purpose: a log made again for the narrow layout could not be told
    // from the old one by its page if both stood at 0.
    view.click("call-log-next-page");

    // Narrow: the dialer centred above, a 24 px gap, the log with only its rows' height; the
    // same log, still on its page.
    view.view().resize(800, 860);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.find("call-log"), log.data());
    EXPECT_EQ(view.find("home-dialer"), dialer.data());
    // The content is 800 - 40 = 760 wide, so the 300 px dialer starts at 20 + 230 = 250. The log
    // follows at 20 + 400 + 24 = 444.
    EXPECT_EQ(dialer->mapToScene({0, 0}), QPointF(20 + (760 - 300) / 2, 20));
    EXPECT_EQ(log->mapToScene({0, 0}).y(), 20 + 400 + 24);
    EXPECT_TRUE(log->property("embedded").toBool());
    EXPECT_EQ(home.callLog()->pageIndex(), 1);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A name stored from a caller's display name stays text: shown and read out as it is, every
// time the row is drawn, with nothing fetched.
TEST(HomeScreenViewTest, ACallLogNameWithMarkupIsShownAsItIsAndFetchesNothing) {
    testing::ensureGuiApplication();
    testing::QmlWarnings warnings;
    testing::HostileText name;
    FakeHomeScreenSource source;
    source.calls = {RecentCall({.id = "c1", .name = name.text(), .extension = "5550100"})};
    HomeScreenModel home(source);
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/HomeScreen.qml",
                          {{"model", QVariant::fromValue(&home)}});
    ASSERT_NE(view.find("call-log-row-c1"), nullptr);
    // The name is checked again after each refresh, since a later drawing could treat the text
    // differently from the first. It must be found exactly once each time.
    for (int redraw = 0; redraw < 3; ++redraw) {
        home.refresh();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::expectShownLiterally(*view.root(), name.text()), 1);
    }
    QAccessibleInterface* call =
        QAccessible::queryAccessibleInterface(view.find("call-log-call-c1"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->text(QAccessible::Name), "Call " + name.text());
    // Read last, so that it covers the drawing, the refreshes and the accessibility query alike.
    EXPECT_EQ(name.fetches(), 0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST(HomeScreenViewTest, TheInCallFaceKeepsThePageMarginsOfTheIdleFace) {
    testing::ensureGuiApplication();
    FakeHomeScreenSource source;
    // The call is active before the model is built, so the screen opens directly on its in-call
    // face.
    source.phase = CallPhase::active;
    HomeScreenModel home(source);
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/HomeScreen.qml",
                          {{"model", QVariant::fromValue(&home)}}, {1032, 860});
    ASSERT_TRUE(home.inCall());
    const QQuickItem* face = view.find("home-in-call-face");
    ASSERT_NE(face, nullptr);
    // Without them the dial column's right edge is the window's, and is cut off.
    EXPECT_EQ(face->x(), 20);
    EXPECT_EQ(face->y(), 20);
    // 1032 × 860 less 20 px on each side gives 992 × 820, the same area that the idle layout uses.
    EXPECT_EQ(face->width(), 1032 - 40);
    EXPECT_EQ(face->height(), 860 - 40);
}

}  // namespace
}  // namespace nembra
