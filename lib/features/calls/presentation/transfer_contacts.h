#pragma once

#include <QList>
#include <QString>

namespace nembra {

class Contact;

// The visible directory contacts a transfer target text finds, in their given order; a blank
// text lists them all.
QList<Contact> transferContactMatches(const QList<Contact>& contacts, const QString& text);

inline constexpr double kTransferRowHeight = 41;
inline constexpr double kTransferListMaxHeight = 176;
inline constexpr int kTransferRowsWithoutThumb = 4;

// The list box: one 41 px row per match, from 41 up to 176 px.
double transferListHeight(qsizetype matches);

}  // namespace nembra
