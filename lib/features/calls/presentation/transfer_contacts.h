#pragma once

#include <QList>
#include <QString>

namespace nembra {

class Contact;

// The directory contacts a transfer target text matches, in their given order: every visible
// contact for a blank text, else those whose name, initials or extension contain it, or whose
// extension's digits contain its digits.
QList<Contact> transferContactMatches(const QList<Contact>& contacts, const QString& text);

inline constexpr double kTransferRowHeight = 41;
inline constexpr double kTransferListMaxHeight = 176;
inline constexpr int kTransferRowsWithoutThumb = 4;

// The list box: one 41 px row per match, from 41 up to 176 px.
double transferListHeight(qsizetype matches);

}  // namespace nembra
