/*
 * Detects whether a view treats untrusted text as markup. The constructor builds a text whose link
 * and picture point at a local server, and `fetches` counts the connections that arrive there.
 * `expectShownLiterally` walks the visual tree and compares the layout of each matching text with
 * that of its plain characters.
 */
#include "support/ui/hostile_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTcpSocket>

namespace nembra::testing {

HostileText::HostileText() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        // One signal can stand for several pending connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            socket->close();
            socket->deleteLater();
        }
    });
    // Built after `listen`, because the system picks the free port only then.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
    text_ = QStringLiteral("<a href=\"%1/l\">Eve</a><img src=\"%1/p.png\"> <b>x</b>").arg(origin);
}

int HostileText::fetches() {
    // Long enough for a picture request to reach a server on this machine.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) {
        // The server lives on this thread, so its connections are counted only while events are
        // processed. The full 300 ms are always spent.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return connections_;
}

namespace {

void expectLiteral(const QQuickItem& item) {
    const QString shown = item.property("text").toString();
    const qreal literalWidth =
        QFontMetricsF(item.property("font").value<QFont>()).horizontalAdvance(shown);
    // Hidden tags would make the item much narrower than the literal text. The tolerance absorbs
    // rounding: a width of 200 may differ by 3.
    EXPECT_NEAR(item.implicitWidth(), literalWidth, 1 + literalWidth / 100)
        << item.objectName().toStdString()
        << " lays out something else than: " << shown.toStdString();
    // Probes along the middle line every 2 pixels, as `linkAt` answers for one point only.
    for (qreal x = 0; x < item.width(); x += 2) {
        QString link;
        QMetaObject::invokeMethod(const_cast<QQuickItem*>(&item), "linkAt",
                                  Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                  Q_ARG(qreal, item.height() / 2));
        ASSERT_TRUE(link.isEmpty())
            << item.objectName().toStdString() << " links to " << link.toStdString();
    }
}

}  // namespace

int expectShownLiterally(const QQuickItem& root, const QString& text) {
    // The visual tree: a list's rows are not the QObject children of the view.
    int shown = 0;
    for (const QQuickItem* item : root.childItems()) {
        if (item->inherits("QQuickText") && item->isVisible() &&
            item->property("text").toString().contains(text)) {
            ++shown;
            expectLiteral(*item);
        }
        // Descends into hidden and matching items too; `root` itself is not checked, only what
        // lies below it.
        shown += expectShownLiterally(*item, text);
    }
    return shown;
}

}  // namespace nembra::testing
