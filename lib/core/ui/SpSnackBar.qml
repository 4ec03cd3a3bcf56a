import QtQuick
import Nembra.Style

// A transient message at the bottom of the window; `show` replaces the text and restarts the
// time on screen.
Rectangle {
    id: bar
    objectName: "snack-bar"
    property string message
    property int duration: 4000

    function show(text) {
        message = text
        hideTimer.restart()
    }

    visible: message !== ""
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 24
    width: Math.min(560, label.implicitWidth + 32)
    height: label.implicitHeight + 24
    radius: 10
    color: Theme.colors.text
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, 528)
        text: bar.message
        textFormat: Text.PlainText
        color: Theme.colors.background
        font.family: Theme.textFamily
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Timer {
        id: hideTimer
        interval: bar.duration
        onTriggered: bar.message = ""
    }
}
