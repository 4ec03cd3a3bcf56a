#pragma once

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <memory>

#include "lib/core/ui/app_fonts.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/core/ui/ui_engine.h"
#include "support/qt_test_application.h"

namespace nembra::testing {

// Views need a GUI application; tests draw them offscreen.
inline void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nembra_view_tests";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: destroying it among the static objects at exit would
    // reach font caches whose thread storage is already gone.
    new QGuiApplication(argc, argv);
    loadAppFonts();
}

// The QML warnings raised while a view lives; a view under test must raise none.
class QmlWarnings {
public:
    QmlWarnings();
    ~QmlWarnings();
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    const QStringList& list() const;
};

// A file URL holding `text`, for a view test that arranges components in a small scene.
QString inlineQml(const QByteArray& text);

// One view of the application, loaded from its module on an engine prepared like the
// program's, shown offscreen; items are found by their objectName.
class QmlView {
public:
    explicit QmlView(const QString& url, const QVariantMap& properties = {},
                     QSize size = {1280, 910});

    QQuickView& view() { return *view_; }
    QQuickItem* root() const { return view_->rootObject(); }
    SpTheme& theme() { return themeOf(*view_->engine()); }
    QStringList errors() const;

    // The item named `objectName`, or null.
    QQuickItem* find(const QString& objectName) const;
    // Clicks the middle of the item named `objectName`; fails the test when it is missing.
    void click(const QString& objectName);
    void doubleClick(const QString& objectName);
    void typeText(const QString& text);
    void key(Qt::Key key);

private:
    std::unique_ptr<QQuickView> view_;
};

}  // namespace nembra::testing
