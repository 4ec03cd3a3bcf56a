/*
 * Holds a constant table of cards and a selection over its texts. One numbering ties the parts
 * together: cardOffsets and cardMap hand each text its number, and pieces() lists the texts in the
 * same order, so a number from the page is an index into that list. The selection is an inclusive
 * range of such numbers, or -1 at both ends when there is none.
 */
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

namespace nembra {
namespace {

// The first piece number of each card.
std::vector<int> cardOffsets() {
    std::vector<int> offsets;
    int next = 0;
    for (const FeatureCodeCard& card : FeatureCodesModel::cards()) {
        offsets.push_back(next);
        // A title takes one number and each code two, so a card with four codes takes 9. The five
        // offsets come out as 0, 9, 18, 25 and 38, with 45 pieces in all.
        next += 1 + 2 * static_cast<int>(card.codes.size());
    }
    return offsets;
}

QVariantMap cardMap(const FeatureCodeCard& card, int offset) {
    QVariantList codes;
    int piece = offset + 1;
    for (const auto& [action, code] : card.codes) {
        codes.append(QVariantMap{
            {"action", action}, {"code", code}, {"actionPiece", piece}, {"codePiece", piece + 1}});
        piece += 2;
    }
    return {{"title", card.title}, {"icon", card.icon}, {"titlePiece", offset}, {"codes", codes}};
}

}  // namespace

FeatureCodesModel::FeatureCodesModel(CopyText copy, QObject* parent)
    : QObject(parent), copy_(std::move(copy)) {
    // An empty function would throw when called, so the clipboard stands in for it.
    if (!copy_) {
        copy_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    }
}

const std::vector<FeatureCodeCard>& FeatureCodesModel::cards() {
    static const std::vector<FeatureCodeCard> all{
        {"Call Center",
         "headset_mic",
         {{"Agent Login", "*20"},
          {"Set Agent Ready", "*21"},
          {"Set Agent Away", "*22"},
          {"Agent Logout", "*23"}}},
        {"Call-Forward",
         "swap_horiz",
         {{"Update Call-Forward", "*56"},
          {"Enable Call-Forward", "*72"},
          {"Disable Call-Forward", "*73"},
          {"Toggle Call-Forward", "*74"}}},
        {"Hot-Desking",
         "desktop_windows",
         {{"Enable Hot Desking", "*11"},
          {"Disable Hot Desking", "*12"},
          {"Toggle Hot Desking", "*13"}}},
        {"Miscellaneous",
         "more_horiz",
         {{"Direct to Voicemail", "**"},
          {"Intercom", "*0"},
          {"Move", "6683"},
          {"Privacy", "*67"},
          {"Check Voicemail", "*97"},
          {"Check Voicemail (auto login)", "*98"}}},
        {"Parking",
         "local_parking",
         {{"Park and Retrieve", "*3"}, {"Valet", "*4"}, {"Retrieve", "*5"}}},
    };
    return all;
}

QVariantList FeatureCodesModel::columnCards(int column, double width) {
    const std::vector<int> offsets = cardOffsets();
    const int count = static_cast<int>(cards().size());
    int first = 0;
    int last = count;
    if (columnCount(width) == 2) {
        // The split is by card index: the first three cards on the left, the rest on the right. In
        // a single column, column 0 holds all cards and other columns stay empty.
        first = column == 0 ? 0 : 3;
        last = column == 0 ? 3 : count;
    } else if (column != 0) {
        return {};
    }
    QVariantList result;
    for (int i = first; i < last; ++i) {
        result.append(cardMap(cards()[i], offsets[i]));
    }
    return result;
}

QStringList FeatureCodesModel::pieces() {
    QStringList texts;
    for (const FeatureCodeCard& card : cards()) {
        texts.append(card.title);
        for (const auto& [action, code] : card.codes) {
            texts.append(action);
            texts.append(code);
        }
    }
    return texts;
}

// Takes the ends in either order: select(12, 9) stores 9 to 12. A number outside the pieces leaves
// the old selection as it was.
void FeatureCodesModel::select(int anchor, int focus) {
    const int count = static_cast<int>(pieces().size());
    if (anchor < 0 || focus < 0 || anchor >= count || focus >= count) {
        return;
    }
    start_ = std::min(anchor, focus);
    end_ = std::max(anchor, focus);
    Q_EMIT selectionChanged();
}

void FeatureCodesModel::selectAll() {
    select(0, static_cast<int>(pieces().size()) - 1);
}

void FeatureCodesModel::clearSelection() {
    if (!hasSelection()) {
        return;
    }
    start_ = -1;
    end_ = -1;
    Q_EMIT selectionChanged();
}

bool FeatureCodesModel::isSelected(int piece) const {
    return hasSelection() && piece >= start_ && piece <= end_;
}

QString FeatureCodesModel::selectedText() const {
    if (!hasSelection()) {
        return {};
    }
    // Both ends are included, hence the + 1: 9 to 12 takes four texts.
    return pieces().mid(start_, end_ - start_ + 1).join('\n');
}

void FeatureCodesModel::copySelection() {
    if (hasSelection()) {
        copy_(selectedText());
    }
}

void FeatureCodesModel::setScrollPosition(double position) {
    // Writing the same value emits nothing, which keeps a two-way binding from looping.
    if (position != scrollPosition_) {
        scrollPosition_ = position;
        Q_EMIT scrollPositionChanged();
    }
}

}  // namespace nembra
