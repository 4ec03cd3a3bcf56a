/*
 * Runs the quit callback on Ctrl+Q and swallows that key press; other events go on to QObject's
 * filter.
 */
#include "host/quit_key_filter.h"

#include <QKeyEvent>

namespace nembra::host {

bool QuitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly, so Ctrl+Shift+Q passes through.
        if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
            quit_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nembra::host
