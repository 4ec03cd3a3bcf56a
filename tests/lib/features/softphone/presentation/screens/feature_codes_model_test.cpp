/*
 * Checks the feature codes page: how its cards are split into columns, how texts are selected and
 * copied across cards, and how the page restores its scroll position. The selection runs over
 * pieces(), one flat list of titles, labels and codes, and the indexes into that list also name
 * the cards and chips in the QML. That lets the view tests connect an item on the screen with a
 * position in the model. Copied text goes to a callback given to the model, so no test needs the
 * system clipboard.
 */
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"

#include <gtest/gtest.h>

#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

QStringList titles(const QVariantList& cards) {
    QStringList result;
    for (const QVariant& card : cards) {
        result.append(card.toMap()["title"].toString());
    }
    return result;
}

// At 720 the cards are split in order, three in column 0 and two in column 1. One pixel less puts
// all five in column 0, and column 1 is then empty rather than an error.
TEST(FeatureCodesModelTest, TwoColumnsFrom720) {
    EXPECT_EQ(FeatureCodesModel::columnCount(719), 1);
    EXPECT_EQ(FeatureCodesModel::columnCount(720), 2);
    EXPECT_EQ(titles(FeatureCodesModel::columnCards(0, 720)),
              (QStringList{"Call Center", "Call-Forward", "Hot-Desking"}));
    EXPECT_EQ(titles(FeatureCodesModel::columnCards(1, 720)),
              (QStringList{"Miscellaneous", "Parking"}));
    EXPECT_EQ(
        titles(FeatureCodesModel::columnCards(0, 719)),
        (QStringList{"Call Center", "Call-Forward", "Hot-Desking", "Miscellaneous", "Parking"}));
    EXPECT_TRUE(FeatureCodesModel::columnCards(1, 719).isEmpty());
}

TEST(FeatureCodesModelTest, ASelectionAcrossCardsCopiesItsPlainTexts) {
    QString copied;
    FeatureCodesModel model([&](const QString& text) { copied = text; });
    // With nothing selected the copy has no text to give, so copied stays empty.
    model.copySelection();
    EXPECT_TRUE(copied.isEmpty());
    const QStringList pieces = FeatureCodesModel::pieces();
    // The title is followed by its first label and that label's code, so + 2 lands on "*56".
    const int last = static_cast<int>(pieces.indexOf("Call-Forward")) + 2;
    // The end is given before the start, as in a drag upwards. The copy still runs in page order,
    // from the last code of one card into the next card, one piece per line.
    model.select(last, static_cast<int>(pieces.indexOf("*23")));
    model.copySelection();
    EXPECT_EQ(copied, "*23\nCall-Forward\nUpdate Call-Forward\n*56");
    // 500 lies beyond the last piece, so the whole call is ignored and the selection still starts
    // at "*23", not at 0.
    model.select(0, 500);
    EXPECT_EQ(model.selectionStart(), static_cast<int>(pieces.indexOf("*23")));
    model.clearSelection();
    EXPECT_FALSE(model.hasSelection());
}

// Each parameter is a content width and the number of columns expected at it.
class FeatureCodesViewTest : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
};

TEST_P(FeatureCodesViewTest, ColumnsByWidthAndFixedCodeChips) {
    testing::QmlWarnings warnings;
    FeatureCodesModel model([](const QString&) {});
    const auto [width, columns] = GetParam();
    // The page stands 20 px in from each side.
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/FeatureCodesScreen.qml",
                          {{"model", QVariant::fromValue(&model)}}, QSize(width + 40, 700));
    ASSERT_TRUE(view.errors().isEmpty()) << view.errors().join('\n').toStdString();
    EXPECT_EQ(view.find("feature-codes-column-1") != nullptr, columns == 2);
    // The chip is named by the index of its code in pieces(). Its width must be 64 at each tested
    // width, whatever the columns do.
    const int longest = static_cast<int>(FeatureCodesModel::pieces().indexOf("*98"));
    QQuickItem* chip = view.find("feature-code-chip-" + QString::number(longest));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->width(), 64);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// 719 and 720 stand on either side of the column limit, and 300 is a narrow page.
INSTANTIATE_TEST_SUITE_P(Widths, FeatureCodesViewTest,
                         ::testing::Values(std::pair{719, 1}, std::pair{720, 2},
                                           std::pair{300, 1}));

TEST(FeatureCodesDragTest, DraggingAcrossCardsSelectsTheTextsBetween) {
    testing::ensureGuiApplication();
    QString copied;
    FeatureCodesModel model([&](const QString& text) { copied = text; });
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/FeatureCodesScreen.qml",
                          {{"model", QVariant::fromValue(&model)}}, QSize(500, 900));
    QQuickItem* first = view.find("feature-code-card-0");
    // A card is named by the index of its title. The first card takes pieces 0 to 8, a title and
    // four pairs of label and code, so the second begins at 9.
    QQuickItem* second = view.find("feature-code-card-9");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // From the first card's title to the second card's title.
    const QPoint start = first->mapToScene({60, 28}).toPoint();
    const QPoint end = second->mapToScene({60, 28}).toPoint();
    // The window gets a press, a move and a release, so the selection must come from the page's
    // own drag handling. Both titles belong to it, hence 0 to 9.
    QTest::mousePress(&view.view(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&view.view(), end);
    QTest::mouseRelease(&view.view(), Qt::LeftButton, {}, end);
    EXPECT_EQ(model.selectionStart(), 0);
    EXPECT_EQ(model.selectionEnd(), 9);
    // The shortcut is sent to the window and must reach the model's copy callback.
    QTest::keyClick(&view.view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(copied.startsWith("Call Center\nAgent Login\n*20"));
    EXPECT_TRUE(copied.endsWith("*23\nCall-Forward"));
}

TEST(FeatureCodesScrollTest, ThePageOpensWhereItsModelWasLeft) {
    testing::ensureGuiApplication();
    FeatureCodesModel model([](const QString&) {});
    // The position is set before the view exists, as if an earlier view had left it there. The
    // window is only 400 px high, so the page can scroll that far.
    model.setScrollPosition(300);
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/FeatureCodesScreen.qml",
                          {{"model", QVariant::fromValue(&model)}}, QSize(500, 400));
    QQuickItem* scroller = view.find("feature-codes-scroll");
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->property("contentY").toDouble(), 300);
    // Opening the page must not write its own starting position, 0, over the stored one.
    EXPECT_EQ(model.scrollPosition(), 300);
}

}  // namespace
}  // namespace nembra
