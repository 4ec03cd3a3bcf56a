#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace nembra {

// One card of the feature-code reference.
struct FeatureCodeCard {
    QString title;
    QString icon;
    std::vector<std::pair<QString, QString>> codes;  // action, code
};

// The feature-code reference: five constant cards, their columns by width, and the page-wide
// selection. The page's texts are numbered in reading order (each card's title, then each row's
// action and code); a selection runs from one text to another across cards.
class FeatureCodesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // Kept as long as the model, so the page opens where it was left.
    Q_PROPERTY(double scrollPosition READ scrollPosition WRITE setScrollPosition NOTIFY
                   scrollPositionChanged)

public:
    using CopyText = std::function<void(const QString&)>;

    // `copy` puts a text on the clipboard; by default the application's.
    explicit FeatureCodesModel(CopyText copy = {}, QObject* parent = nullptr);

    static const std::vector<FeatureCodeCard>& cards();
    // Two columns from 720 px, one below.
    Q_INVOKABLE static int columnCount(double width) { return width >= 720 ? 2 : 1; }
    // The cards of `column` when the page is `width` wide, as maps of "title", "icon",
    // "titlePiece" and "codes" (maps of "action", "code", "actionPiece" and "codePiece").
    Q_INVOKABLE static QVariantList columnCards(int column, double width);
    // Every text of the page in reading order.
    static QStringList pieces();

    Q_INVOKABLE void select(int anchor, int focus);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool isSelected(int piece) const;
    // The selected texts, one a line; empty without a selection.
    QString selectedText() const;
    Q_INVOKABLE void copySelection();

    int selectionStart() const { return start_; }
    int selectionEnd() const { return end_; }
    bool hasSelection() const { return start_ >= 0; }
    double scrollPosition() const { return scrollPosition_; }
    void setScrollPosition(double position);

signals:
    void selectionChanged();
    void scrollPositionChanged();

private:
    CopyText copy_;
    int start_ = -1;
    int end_ = -1;
    double scrollPosition_ = 0;
};

}  // namespace nembra
