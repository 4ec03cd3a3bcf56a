import QtQuick
import Nembra.Style

// A row of the support card: the label with an optional small monospaced line under it, and at
// the right either an action button or the value in its colour; at least 48 px high.
Item {
    id: support
    // key, label, value, sublabel, color, action
    required property var row
    property bool busy: false
    property bool hasDivider: true
    signal pressed()

    objectName: "settings-support-" + row.key
    implicitHeight: Math.max(48, texts.implicitHeight + 16)
    // Read as "label, value", as the picker rows are; an action row is read as its label, with
    // its button after it.
    Accessible.role: Accessible.StaticText
    Accessible.name: row.action ? row.label : row.label + ", " + (row.value || "")
    Accessible.description: row.sublabel || ""

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: support.row.label
            textFormat: Text.PlainText
            color: Theme.colors.text
            font.family: Theme.textFamily
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            visible: !!support.row.sublabel
            text: support.row.sublabel || ""
            textFormat: Text.PlainText
            color: Theme.colors.text2
            font.family: Theme.monoFamily
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: support.row.action ? button.implicitWidth : value.implicitWidth
        height: Math.max(button.implicitHeight, value.implicitHeight)
        Text {
            id: value
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !support.row.action
            text: support.row.value || ""
            textFormat: Text.PlainText
            color: support.row.color ? Theme.colors[support.row.color] : Theme.colors.text2
            font.family: Theme.textFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        SettingsPillButton {
            id: button
            objectName: support.objectName + "-action"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !!support.row.action
            enabled: !support.busy
            text: support.row.action || ""
            onClicked: support.pressed()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        visible: support.hasDivider
        color: Theme.colors.divider
    }
}
