import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The page while a saved session is being restored.
Rectangle {
    objectName: "restoring-session"
    color: "#0B1418"
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
