#pragma once

#include <QQuickItem>
#include <QString>
#include <QTcpServer>

namespace nembra::testing {

// A text from outside (a caller's display name, say) that a view taking rich text would turn
// into a link, bold type and a picture fetched from a local server, which counts every
// connection made to it.
class HostileText {
public:
    HostileText();

    // `<a href="http://127.0.0.1:PORT/l">Eve</a><img src="http://127.0.0.1:PORT/p.png"> <b>x</b>`
    const QString& text() const { return text_; }
    // Connections taken so far, after letting the event loop run for a moment.
    int fetches();

private:
    QTcpServer server_;
    QString text_;
    int connections_ = 0;
};

// Checks every text item under `root` whose text holds `text`: it lays out exactly those
// characters (its natural width is that of the literal string in its font) and has no link.
// Gives the number of such items, so that a caller can tell that the text was shown at all.
int expectShownLiterally(const QQuickItem& root, const QString& text);

}  // namespace nembra::testing
