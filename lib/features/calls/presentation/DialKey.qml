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
    contentItem: Column {
        spacing: 0
        Item {
            width: key.width
            height: (key.height - valueText.height - lettersText.height) / 2
        }
        Text {
            id: valueText
            width: key.width
            horizontalAlignment: Text.AlignHCenter
            text: key.value
            color: Theme.colors.text
            font.family: Theme.monoFamily
            font.pixelSize: key.size * 0.36
        }
        Text {
            id: lettersText
            width: key.width
            horizontalAlignment: Text.AlignHCenter
            text: key.letters
            visible: key.letters !== ""
            height: visible ? implicitHeight : 0
            color: Theme.colors.text3
            font.family: Theme.textFamily
            font.pixelSize: 9
            font.letterSpacing: 1
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (enabled) key.clicked()
}
