import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The full-width main button; while its request runs it shows a ring and ignores presses.
AbstractButton {
    id: button
    property bool running: false

    implicitHeight: 52
    hoverEnabled: true
    background: Rectangle {
        radius: 12
        color: Theme.colors.primary
        opacity: button.enabled ? (button.pressed ? 0.85 : 1) : 0.6
    }
    contentItem: Item {
      Row {
        spacing: 10
        anchors.centerIn: parent
        BusyIndicator {
            visible: button.running
            running: button.running
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: Theme.colors.onPrimary
            font.family: Theme.signInFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
      }
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled && !running) button.clicked()
}
