import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style

// A menu item in the desktop style; `selected` marks the section on show.
AbstractButton {
    id: item
    property string iconName
    property string trailingIconName
    property bool selected: false

    implicitWidth: Math.max(212, row.implicitWidth + 24)
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: Rectangle {
        radius: 9
        color: Theme.menuItemBackground(item.selected, item.hovered || item.activeFocus)
    }
    contentItem: RowLayout {
        id: row
        spacing: 10
        SpIcon {
            Layout.leftMargin: 4
            name: item.iconName
            size: 18
            color: Theme.menuItemForeground(item.selected)
            visible: item.iconName !== ""
        }
        Text {
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            color: Theme.menuItemForeground(item.selected)
            font.family: Theme.textFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            opacity: item.enabled ? 1 : 0.5
        }
        SpIcon {
            Layout.rightMargin: 4
            name: item.trailingIconName
            size: 15
            color: Theme.menuItemForeground(item.selected)
            visible: item.trailingIconName !== ""
        }
    }
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.onPressAction: if (enabled) item.clicked()
}
