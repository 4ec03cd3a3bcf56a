import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A rounded search field, 320 by 31, with a clear button while it holds text.
Rectangle {
    id: control
    property alias text: field.text
    property string hintText
    property string clearTooltip
    property string fieldKey: "contact-search-field"
    // Every edit, and once with "" after clearing.
    signal edited(string text)

    implicitWidth: 320
    implicitHeight: 31
    radius: 99
    color: Theme.colors.surface2

    SpIcon {
        id: magnifier
        x: 0
        width: 36
        height: parent.height
        name: "search"
        size: 15
        color: Theme.colors.text2
    }
    TextField {
        id: field
        objectName: control.fieldKey
        anchors.left: magnifier.right
        anchors.right: clear.visible ? clear.left : parent.right
        anchors.rightMargin: clear.visible ? 0 : 12
        height: parent.height
        leftPadding: 0
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        placeholderText: control.hintText
        placeholderTextColor: Theme.colors.text3
        color: Theme.colors.text
        font.family: Theme.textFamily
        font.pixelSize: 13
        selectByMouse: true
        background: null
        onTextEdited: control.edited(text)
        Accessible.name: control.hintText
    }
    AbstractButton {
        id: clear
        objectName: control.fieldKey + "-clear"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: field.text !== ""
        implicitWidth: 20
        implicitHeight: 20
        hoverEnabled: true
        contentItem: SpIcon {
            name: "close"
            size: 14
            color: Theme.colors.text2
        }
        background: null
        onClicked: {
            field.text = ""
            control.edited("")
        }
        Accessible.role: Accessible.Button
        Accessible.name: control.clearTooltip
        Accessible.onPressAction: clear.clicked()
        SpToolTip {
            text: control.clearTooltip
            visible: clear.hovered
        }
    }
}
