/*
 * Builds the shared components' texts from plain values and keeps no state of its own. In the
 * tooltip functions a non-empty custom text wins outright, while a null or empty one selects the
 * built-in English wording. The avatar label has no such override.
 */
#include "lib/core/ui/sp_texts.h"

namespace nembra {

QString SpTexts::favoriteTooltip(bool isFavorite, const QString& custom) {
    if (!custom.isEmpty()) {
        return custom;
    }
    return isFavorite ? QStringLiteral("Remove from favorites")
                      : QStringLiteral("Add to favorites");
}

QString SpTexts::hiddenTooltip(bool isHidden, const QString& custom) {
    if (!custom.isEmpty()) {
        return custom;
    }
    return isHidden ? QStringLiteral("Unhide contact") : QStringLiteral("Hide contact");
}

QString SpTexts::callTooltip(const QString& name, const QString& custom) {
    return custom.isEmpty() ? QStringLiteral("Call ") + name : custom;
}

QString SpTexts::avatarLabel(const QString& initials) {
    return initials + QStringLiteral(" avatar");
}

}  // namespace nembra
