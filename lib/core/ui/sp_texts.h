#pragma once

#include <QObject>
#include <QString>

namespace nembra {

// The shared components' own texts: tool tips and accessibility labels.
class SpTexts final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "Add to favorites", or "Remove from favorites" for a favourite; `custom` when given.
    Q_INVOKABLE static QString favoriteTooltip(bool isFavorite, const QString& custom = {});
    // "Hide contact", or "Unhide contact" for a hidden contact; `custom` when given.
    Q_INVOKABLE static QString hiddenTooltip(bool isHidden, const QString& custom = {});
    // "Call " and the name; `custom` when given.
    Q_INVOKABLE static QString callTooltip(const QString& name, const QString& custom = {});
    // The initials and " avatar".
    Q_INVOKABLE static QString avatarLabel(const QString& initials);
};

}  // namespace nembra
