#include "lib/features/auth/domain/name_initials.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace nembra {
namespace {

QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end < 0 ? text : text.left(end);
}

QString initialOf(const QString& word) {
    // Upper-casing can turn one character into several ("ß" becomes "SS"); an initial stays one.
    return firstGrapheme(firstGrapheme(word).toUpper());
}

}  // namespace

QString initialsOf(const QString& name) {
    const QStringList words = name.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return QStringLiteral("?");
    }
    QString initials = initialOf(words.at(0));
    if (words.size() > 1) {
        initials += initialOf(words.at(1));
    }
    return initials;
}

}  // namespace nembra
