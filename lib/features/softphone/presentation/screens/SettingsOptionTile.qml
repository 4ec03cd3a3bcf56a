import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// One choice of a picker: a radio mark, the name over the description, and a status tag.
AbstractButton {
    id: tile
    // id, name, description, statusLabel, selected
    required property var option
    property bool actionable: true
    signal chosen()

    objectName: "settings-option-" + option.id
    implicitHeight: 56
    onClicked: if (tile.actionable) tile.chosen()
    Accessible.role: Accessible.Button
    Accessible.name: option.name + ", " + option.description
    Accessible.checkable: true
    Accessible.checked: option.selected
    // A button completed while a screen reader listens resets its accessible check
    // state to its own (not checkable, unchecked); bind it again.
    Component.onCompleted: {
        Accessible.checkable = true
        Accessible.checked = Qt.binding(() => option.selected)
    }
    Accessible.onPressAction: tile.clicked()

    background: Rectangle {
        radius: 12
        color: tile.option.selected ? Theme.colors.primarySoft : Theme.colors.surface2
        border.width: tile.option.selected ? 1 : 0
        border.color: Theme.colors.primary
    }
    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.leftMargin: 14
            implicitWidth: 18
            implicitHeight: 18
            radius: 9
            color: tile.option.selected ? Theme.colors.primary : "transparent"
            border.width: tile.option.selected ? 0 : 2
            border.color: Theme.colors.text3
            Rectangle {
                anchors.centerIn: parent
                visible: tile.option.selected
                width: 6
                height: 6
                radius: 3
                color: "white"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: tile.option.name
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.weight: tile.option.selected ? Font.Bold : Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                text: tile.option.description
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            Layout.rightMargin: 14
            visible: tile.option.statusLabel !== ""
            text: tile.option.statusLabel
            textFormat: Text.PlainText
            color: Theme.colors.yellowInk
            font.family: Theme.textFamily
            font.pixelSize: 10
            font.weight: Font.ExtraBold
        }
    }
}
