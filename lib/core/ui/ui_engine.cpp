/*
 * Registers the style module's types and connects an engine to them. The ids from registration are
 * the keys by which the accessors fetch an engine's singletons, which Qt creates on first request.
 * prepareUiEngine registers first, then adds the import path and the image providers.
 */
#include "lib/core/ui/ui_engine.h"

#include <QQmlEngine>

#include "lib/core/ui/avatar_image_provider.h"
#include "lib/core/ui/sp_avatar_scope.h"
#include "lib/core/ui/sp_page_snapshot.h"
#include "lib/core/ui/sp_texts.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/core/ui/sp_window_frame.h"
#include "lib/core/ui/tinted_image_provider.h"

namespace nembra {
namespace {

constexpr auto kUri = "Nembra.Style";

struct TypeIds {
    int theme;
    int avatars;
    int frame;
    int texts;
    int snapshot;
};

const TypeIds& typeIds() {
    // A function-local static registers the types once per process, however many engines are
    // prepared. The initialisers must stay in the order of the struct's fields, because each id is
    // matched to its field by position.
    static const TypeIds ids{
        qmlRegisterSingletonType<SpTheme>(kUri, 1, 0, "Theme",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* {
                                              return new SpTheme(SpTheme::reducedMotionRequested());
                                          }),
        qmlRegisterSingletonType<SpAvatarScope>(
            kUri, 1, 0, "Avatars",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new SpAvatarScope; }),
        qmlRegisterSingletonType<SpWindowFrame>(
            kUri, 1, 0, "WindowFrame",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new SpWindowFrame; }),
        qmlRegisterSingletonType<SpTexts>(
            kUri, 1, 0, "Texts", [](QQmlEngine*, QJSEngine*) -> QObject* { return new SpTexts; }),
        qmlRegisterType<SpPageSnapshot>(kUri, 1, 0, "PageSnapshot"),
    };
    return ids;
}

}  // namespace

void prepareUiEngine(QQmlEngine& engine) {
    typeIds();
    // The application's QML modules are compiled into its resources under their URI's path.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // avatarsOf creates this engine's avatar scope if need be, so the provider and the views share
    // one object. The engine takes ownership of both providers.
    engine.addImageProvider(QString::fromLatin1(SpAvatarScope::kProviderId),
                            new AvatarImageProvider(&avatarsOf(engine)));
    engine.addImageProvider(QString::fromLatin1(TintedImageProvider::kProviderId),
                            new TintedImageProvider);
}

SpTheme& themeOf(QQmlEngine& engine) {
    return *engine.singletonInstance<SpTheme*>(typeIds().theme);
}

SpAvatarScope& avatarsOf(QQmlEngine& engine) {
    return *engine.singletonInstance<SpAvatarScope*>(typeIds().avatars);
}

SpWindowFrame& windowFrameOf(QQmlEngine& engine) {
    return *engine.singletonInstance<SpWindowFrame*>(typeIds().frame);
}

}  // namespace nembra
