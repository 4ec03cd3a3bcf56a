import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A small filled pill: primary with white text, coral tones in the stopping look.
AbstractButton {
    id: button
    property bool stopping: false

    implicitHeight: 30
    implicitWidth: label.implicitWidth + 28
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    background: Rectangle {
        radius: 99
        color: button.stopping ? Theme.colors.coralSoft : Theme.colors.primary
        opacity: button.enabled ? (button.pressed ? 0.85 : 1) : 0.5
    }
    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.stopping ? Theme.colors.coralInk : Theme.colors.onPrimary
        font.family: Theme.textFamily
        font.pixelSize: 12
        font.weight: Font.Bold
    }
}
