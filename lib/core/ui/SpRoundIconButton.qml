import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A round icon button; without `actionable` it ignores clicks and reads as disabled.
AbstractButton {
    id: control
    property string iconName
    property string tooltip
    property bool actionable: true
    property real size: 36
    property color backgroundColor: Theme.colors.primarySoft
    property color foregroundColor: Theme.colors.primaryDeep

    enabled: actionable
    implicitWidth: size
    implicitHeight: size
    hoverEnabled: true

    background: Rectangle {
        radius: width / 2
        color: control.backgroundColor
        Behavior on color {
            ColorAnimation { duration: Theme.reducedMotion ? 0 : 200 }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.colors.text
            opacity: control.pressed ? 0.12 : 0
        }
    }
    contentItem: SpIcon {
        name: control.iconName
        size: control.size * 0.46
        color: control.foregroundColor
    }

    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (enabled) control.clicked()

    SpToolTip {
        text: control.tooltip
        visible: control.hovered && text !== ""
    }
}
