import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A round key of the telephone keypad: its value with the letters below.
AbstractButton {
    id: key
    property string value
    property string letters
    property string accessibleName
    property real size: 67

    implicitWidth: size
    implicitHeight: size
    opacity: enabled ? 1 : 0.4

    background: Rectangle {
        radius: width / 2
        color: key.pressed ? Theme.colors.surface3 : Theme.colors.surface2
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: key.value
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.monoFamily
                font.pixelSize: key.size * 0.36
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: key.letters
                textFormat: Text.PlainText
                visible: key.letters !== ""
                color: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 9
                font.letterSpacing: 1
            }
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (enabled) key.clicked()
}
