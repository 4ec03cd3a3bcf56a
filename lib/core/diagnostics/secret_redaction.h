#pragma once

#include <QString>
#include <QStringList>

namespace nembra {

inline const QString kRedactedSecret = QStringLiteral("[redacted]");

// Replaces every occurrence of the given secrets by "[redacted]", longest secret first, and keeps
// only what began within the first `inputLimit` code units of `text`. An occurrence that starts
// before the limit is replaced whole, so no part of a secret survives the cut. Secrets of fewer
// than 4 code units count only where no ASCII letter or digit stands next to them.
QString redactSecretsWithin(const QString& text, QStringList secrets, qsizetype inputLimit);

}  // namespace nembra
