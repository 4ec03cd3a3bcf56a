import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// A pill-shaped button with its icon before the label.
AbstractButton {
    id: pill
    property string label
    property string iconName
    property color backgroundColor: Theme.colors.surface2
    property color foregroundColor: Theme.colors.text

    implicitHeight: 38
    implicitWidth: content.implicitWidth + 32
    background: Rectangle {
        radius: height / 2
        color: pill.backgroundColor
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
