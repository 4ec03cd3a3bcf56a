import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A 26 by 26 round action inside the contact card's action pill.
AbstractButton {
    id: control
    property string iconName
    property string tooltip
    property color iconColor: Theme.colors.text3
    property color fill: "transparent"
    property bool actionable: true

    enabled: actionable
    implicitWidth: 26
    implicitHeight: 26
    hoverEnabled: true
    background: Rectangle {
        radius: 13
        color: control.fill
        Rectangle {
            anchors.fill: parent
            radius: 13
            color: Theme.colors.text
            opacity: control.pressed ? 0.12 : 0
        }
    }
    contentItem: SpIcon {
        name: control.iconName
        size: 14
        color: control.iconColor
    }
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (enabled) control.clicked()
    SpToolTip {
        text: control.tooltip
        visible: control.hovered
    }
}
