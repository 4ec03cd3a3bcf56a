import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// A choice of transfer: its icon in a tinted circle, title, description and a chevron.
AbstractButton {
    id: tile
    property string iconName
    property string title
    property string description
    property color tint
    property color tintBackground

    implicitHeight: 60
    background: Rectangle {
        radius: 12
        color: tile.hovered ? Theme.colors.surface2 : Theme.colors.backgroundSubtle
    }
    contentItem: Row {
        leftPadding: 10
        spacing: 10
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: tile.tintBackground
            SpIcon {
                anchors.centerIn: parent
                name: tile.iconName
                size: 18
                color: tile.tint
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.width - 36 - 60
            Text {
                text: tile.title
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: tile.description
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 11
            }
        }
        SpIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "expand_more"
            rotation: -90
            color: Theme.colors.text3
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: tile.clicked()
}
