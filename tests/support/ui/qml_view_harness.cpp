/*
 * Loads QML scenes in a real window for tests, drives them with simulated input and collects the
 * warnings they raise. `inlineQml` turns source text into a file URL that `QmlView` can load;
 * `find` then locates items by object name, and the click methods aim at their centres.
 * `QmlWarnings` swaps in a message handler for its lifetime. A message handler is a plain function
 * without an object, so the collected list and the previous handler are function-local statics.
 */
#include "qml_view_harness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlError>
#include <QTemporaryDir>

namespace nembra::testing {
namespace {

QStringList& collected() {
    static QStringList warnings;
    return warnings;
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Accepts a message by category, such as "qml" or "js", or by a file position in its text, such as
// "Main.qml:12". The category may be null.
bool isQmlMessage(const QMessageLogContext& context, const QString& message) {
    const QByteArray category = context.category != nullptr ? context.category : "";
    return category.startsWith("qml") || category.startsWith("js") ||
           message.contains(QLatin1String(".qml:"));
}

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, message)) {
        collected().append(message);
    }
    // Passed on whether recorded or not, so the usual output still appears.
    if (previousHandler() != nullptr) {
        previousHandler()(type, context, message);
    }
}

// Searches depth first with the parent before its children, so among items sharing a name the
// first in that order wins.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item == nullptr) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace

QString inlineQml(const QByteArray& text) {
    // Static, so the files stay until the program ends and a view may load them at any later time.
    // The counter gives each scene its own file.
    static QTemporaryDir folder;
    static int next = 0;
    const QString path = folder.filePath(QStringLiteral("Scene%1.qml").arg(next++));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed, and so flushed, when `file` goes out of scope, before the caller can use
    // the URL.
    file.write(text);
    return QUrl::fromLocalFile(path).toString();
}

QmlWarnings::QmlWarnings() {
    collected().clear();
    // Only one instance may be alive at a time: a second would store `recordWarning` as its own
    // previous handler, which would then call itself without end.
    previousHandler() = qInstallMessageHandler(recordWarning);
}

QmlWarnings::~QmlWarnings() {
    qInstallMessageHandler(previousHandler());
}

const QStringList& QmlWarnings::list() const {
    // This is the shared list itself, which the next `QmlWarnings` clears; copy it to keep it
    // longer.
    return collected();
}

QmlView::QmlView(const QString& url, const QVariantMap& properties, QSize size) {
    ensureGuiApplication();
    view_ = std::make_unique<QQuickView>();
    // The engine is prepared and the initial properties are set before `setSource`, because that
    // call creates the root object, which needs both.
    prepareUiEngine(*view_->engine());
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setInitialProperties(properties);
    view_->resize(size);
    view_->setSource(QUrl(url));
    view_->show();
    // Input is sent to the window, so the constructor returns only once it is exposed or the wait
    // has failed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    EXPECT_NE(view_->rootObject(), nullptr) << errors().join('\n').toStdString();
}

QStringList QmlView::errors() const {
    QStringList result;
    for (const QQmlError& error : view_->errors()) {
        result.append(error.toString());
    }
    return result;
}

QQuickItem* QmlView::find(const QString& objectName) const {
    if (QQuickItem* found = findIn(view_->rootObject(), objectName)) {
        return found;
    }
    // Popups draw their content on the window's overlay, outside the root item.
    return findIn(view_->contentItem(), objectName);
}

void QmlView::click(const QString& objectName) {
    QQuickItem* item = find(objectName);
    // A missing item fails the test and leaves this method without clicking, but the calling test
    // runs on.
    ASSERT_NE(item, nullptr) << objectName.toStdString();
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centreOf(item));
}

void QmlView::doubleClick(const QString& objectName) {
    QQuickItem* item = find(objectName);
    ASSERT_NE(item, nullptr) << objectName.toStdString();
    QTest::mouseDClick(view_.get(), Qt::LeftButton, {}, centreOf(item));
}

void QmlView::typeText(const QString& text) {
    for (const QChar character : text) {
        // Latin-1 only: other characters become a zero character here and are not typed as given.
        QTest::keyClick(view_.get(), character.toLatin1());
    }
}

void QmlView::key(Qt::Key key) {
    QTest::keyClick(view_.get(), key);
}

}  // namespace nembra::testing
