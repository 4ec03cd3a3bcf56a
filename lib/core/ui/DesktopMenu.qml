import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// A drop-down menu panel in the desktop style: surface, divider border, radius 14.
Popup {
    id: menu
    padding: 6
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    background: Item {
        SpShadow {
            anchors.fill: parent
            radius: 14
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.colors.surface
            border.color: Theme.colors.divider
            border.width: 1
        }
    }
}
