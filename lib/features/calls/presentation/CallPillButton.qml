import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// A pill-shaped button with its icon before the label; filled, or outlined when given an
// outline colour.
AbstractButton {
    id: pill
    property string label
    property string iconName
    property color backgroundColor: Theme.colors.surface2
    property color foregroundColor: Theme.colors.text
    property color outlineColor: "transparent"

    implicitHeight: 38
    implicitWidth: content.implicitWidth + 32
    background: Rectangle {
        radius: height / 2
        color: pill.backgroundColor
        border.color: pill.outlineColor
        border.width: pill.outlineColor.a > 0 ? 1.5 : 0
        opacity: pill.pressed ? 0.85 : 1
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            SpIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: pill.iconName
                size: 16
                color: pill.foregroundColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.label
                textFormat: Text.PlainText
                color: pill.foregroundColor
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabled) pill.clicked()
}
