// ui-gallery: renders every view state from fake models, light and dark, at the window's full
// and minimum size, one PNG each, and fails on any QML warning.
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <cstdio>

#include "gallery_page.h"
#include "lib/core/ui/app_fonts.h"
#include "lib/core/ui/sp_colors.h"
#include "lib/core/ui/sp_theme.h"
#include "lib/core/ui/ui_engine.h"

namespace {

// Built on first use and shared: recordMessage appends to it, and main reads it once after the
// last render.
QStringList& qmlWarnings() {
    static QStringList warnings;
    return warnings;
}

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The context may carry no category, and a null pointer becomes an empty string here.
    const QByteArray category = context.category != nullptr ? context.category : "";
    // The text test also catches messages logged under another category that name a QML location,
    // such as "Page.qml:12: ...".
    const bool fromQml = category.startsWith("qml") || category.startsWith("js") ||
                         message.contains(QLatin1String(".qml:"));
    // Debug and info output from QML, such as console.log, is printed but does not count against
    // the run.
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
        qmlWarnings().append(message);
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The palette is held by reference, so the SpColors object must live as long as the variant is in
// use.
struct Variant {
    const char* name;
    const nembra::SpColors& palette;
};

// Builds a new view and engine for each image, so no QML state carries over from one to the next.
// Returns false when the root object is missing or the PNG cannot be saved.
bool render(const nembra::gallery::GalleryState& state, const Variant& variant, QSize size,
            const QDir& out) {
    // The fake models outlive the view that binds to them.
    std::vector<std::shared_ptr<QObject>> keep;
    QQuickView view;
    nembra::prepareUiEngine(*view.engine());
    // The palette goes in before setSource, so bindings see the right colours from their first
    // evaluation.
    nembra::themeOf(*view.engine()).setPalette(variant.palette);
    if (state.properties) {
        // Initial properties are applied while the root object is being created, so they must be
        // set before setSource.
        view.setInitialProperties(state.properties(*view.engine(), keep));
    }
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl(state.url));
    if (view.rootObject() == nullptr) {
        return false;
    }
    view.show();
    if (state.arrange) {
        state.arrange(view.rootObject());
    }
    // Let bindings, layouts and asynchronous images settle before the frame is taken.
    for (int i = 0; i < 10; ++i) {
        // Each pass returns early once no events are pending, so the ten passes wait roughly 200
        // ms at most.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A state named "home" gives "home-dark-980x680.png"; name, variant and size together keep the
    // files apart.
    const QString file = QStringLiteral("%1-%2-%3x%4.png")
                             .arg(state.name, QLatin1String(variant.name))
                             .arg(size.width())
                             .arg(size.height());
    return view.grabWindow().save(out.filePath(file));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Qt reads the platform when QGuiApplication is constructed, so this comes first. A value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("NEMBRA_REDUCED_MOTION", "1");
    qInstallMessageHandler(recordMessage);
    QGuiApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("dir"));
    options.addOption(outOption);
    options.process(application);
    if (!options.isSet(outOption)) {
        // showHelp ends the process with code 2, so the code below can rely on a folder being
        // given.
        options.showHelp(2);
    }
    QDir out(options.value(outOption));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "ui-gallery: cannot create %s\n", qPrintable(out.path()));
        return 2;
    }
    nembra::loadAppFonts();

    const Variant variants[] = {{"light", nembra::SpColors::light()},
                                {"dark", nembra::SpColors::dark()}};
    const QSize sizes[] = {{1280, 910}, {980, 680}};
    int rendered = 0;
    bool ok = true;
    // Each state gives four renders, two palettes by two sizes, and a failure does not stop the
    // rest.
    for (const auto& state : nembra::gallery::galleryStates()) {
        for (const Variant& variant : variants) {
            for (QSize size : sizes) {
                if (!render(state, variant, size, out)) {
                    std::fprintf(stderr, "ui-gallery: %s could not be rendered\n",
                                 qPrintable(state.name));
                    ok = false;
                }
                ++rendered;
            }
        }
    }
    // Checked after all renders, so one warning fails the run even when every PNG was saved.
    if (!qmlWarnings().isEmpty()) {
        std::fprintf(stderr, "ui-gallery: %lld QML warning(s)\n",
                     static_cast<long long>(qmlWarnings().size()));
        ok = false;
    }
    std::printf("ui-gallery: %d image(s) in %s\n", rendered, qPrintable(out.path()));
    return ok ? 0 : 1;
}
