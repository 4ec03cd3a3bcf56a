import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// An expandable picker: the label with the current choice, and, while open, the option tiles
// (a capped, scrolling list when the row has a list height) and an optional extra part.
ColumnLayout {
    id: row
    // The row map of the page's model: key, label, emptyDescription, currentName,
    // currentDescription, options, open, saving, listHeight.
    required property var picker
    property Component extra
    property bool last: false
    signal toggled()
    signal chosen(string optionId)

    objectName: "settings-picker-" + picker.key
    spacing: 0

    AbstractButton {
        id: header
        objectName: row.objectName + "-header"
        Layout.fillWidth: true
        implicitHeight: 60
        onClicked: row.toggled()
        Accessible.role: Accessible.Button
        Accessible.name: row.picker.label + ", " + (row.picker.options.length > 0
                                                    ? row.picker.currentName
                                                    : row.picker.emptyDescription)
        Accessible.description: row.picker.open ? "expanded" : "collapsed"
        Accessible.onPressAction: header.clicked()
        background: Item {}
        contentItem: RowLayout {
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: row.picker.label
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                }
                Text {
                    Layout.fillWidth: true
                    text: row.picker.currentDescription
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            SpIcon {
                objectName: row.objectName + "-saving"
                visible: row.picker.saving
                name: "sync"
                size: 18
                color: Theme.colors.primary
                RotationAnimation on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: row.picker.saving && !Theme.reducedMotion
                }
            }
            Text {
                visible: !row.picker.saving
                Layout.maximumWidth: 180
                text: row.picker.currentName
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SpIcon {
                name: "expand_more"
                size: 20
                color: Theme.colors.text3
                rotation: row.picker.open ? 180 : 0
                Behavior on rotation {
                    NumberAnimation { duration: Theme.reducedMotion ? 0 : 280 }
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 10
        visible: row.picker.open
        spacing: 10
        Rectangle {
            Layout.fillWidth: true
            visible: row.picker.options.length === 0
            implicitHeight: 44
            radius: 10
            color: Theme.colors.surface2
            Text {
                anchors.centerIn: parent
                text: row.picker.emptyDescription
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.italic: true
            }
        }
        ListView {
            id: list
            objectName: row.objectName + "-options"
            Layout.fillWidth: true
            visible: row.picker.options.length > 0
            implicitHeight: row.picker.listHeight >= 0 ? row.picker.listHeight
                                                       : contentHeight
            interactive: row.picker.listHeight >= 0
            clip: true
            spacing: 4
            model: row.picker.options
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: list.interactive && list.contentHeight > list.height
                        ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // A capped list gives each 56 px tile a 60 px slot.
            delegate: Item {
                id: slot
                required property var modelData
                width: list.width - (list.interactive ? 10 : 0)
                height: list.interactive ? 60 : 56
                SettingsOptionTile {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    option: slot.modelData
                    actionable: !row.picker.saving
                    onChosen: row.chosen(slot.modelData.id)
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            active: row.extra !== null
            visible: active
            sourceComponent: row.extra
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: !row.last
        implicitHeight: 1
        color: Theme.colors.divider
    }
}
