#pragma once

class QQmlEngine;

namespace nembra {

class SpAvatarScope;
class SpTheme;
class SpWindowFrame;

// Makes an engine ready for the application's views: the theme, the avatar scope and the window
// frame as the singletons `Theme`, `Avatars` and `WindowFrame` of the module "Nembra.Style"
// (one each per engine), the item `PageSnapshot` of that module, and the avatar image provider.
void prepareUiEngine(QQmlEngine& engine);

// The engine's singletons; the engine owns them.
SpTheme& themeOf(QQmlEngine& engine);
SpAvatarScope& avatarsOf(QQmlEngine& engine);
SpWindowFrame& windowFrameOf(QQmlEngine& engine);

}  // namespace nembra
