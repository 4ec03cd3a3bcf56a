import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style

// A label above a 50 high text field; an invalid field shows only its error border.
ColumnLayout {
    id: field
    property alias text: input.text
    property alias input: input
    property string label
    property string hint
    property bool invalid: false
    property bool obscured: false
    property Component suffix
    signal submitted()

    spacing: 6

    Text {
        text: field.label
        textFormat: Text.PlainText
        color: Theme.colors.text
        font.family: Theme.signInFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    TextField {
        id: input
        objectName: field.objectName + "-input"
        Layout.fillWidth: true
        Layout.preferredHeight: 50
        leftPadding: 14
        rightPadding: suffixLoader.active ? 44 : 14
        placeholderText: field.hint
        placeholderTextColor: Theme.colors.text3
        color: Theme.colors.text
        font.family: Theme.signInFamily
        font.pixelSize: 14
        echoMode: field.obscured ? TextInput.Password : TextInput.Normal
        selectByMouse: true
        Accessible.name: field.label
        onAccepted: field.submitted()
        background: Rectangle {
            radius: 10
            color: Theme.colors.surface2
            opacity: input.enabled ? 1 : 0.6
            border.width: field.invalid || input.activeFocus ? 1.5 : 1
            border.color: field.invalid ? Theme.colors.coral
                                        : input.activeFocus ? Theme.colors.primary
                                                            : Theme.colors.divider
        }
        Loader {
            id: suffixLoader
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            active: field.suffix !== null
            sourceComponent: field.suffix
        }
    }
}
