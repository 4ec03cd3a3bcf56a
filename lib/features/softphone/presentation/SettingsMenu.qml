import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The "Settings" row at the bottom of the sidebar and its menu: Feature Codes, Help, Settings.
Item {
    id: settings
    required property var model

    implicitHeight: trigger.implicitHeight + 16

    NavItem {
        id: trigger
        objectName: "settings-menu-trigger"
        x: 8
        y: 8
        width: parent.width - 16
        text: settings.model.texts.settings
        iconName: "settings"
        trailingIconName: menu.opened ? "expand_more" : "expand_less"
        active: menu.opened || settings.model.settingsActive
        onClicked: menu.opened ? menu.close() : menu.open()
        // This Qt has no expanded state for assistive technology; the description carries it.
        Accessible.description: menu.opened ? "expanded" : "collapsed"
    }
    DesktopMenu {
        id: menu
        x: trigger.x
        y: trigger.y - height - 8
        onOpened: itemRepeater.itemAt(0).forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 2
            Repeater {
                id: itemRepeater
                model: settings.model.settingsItems
                DesktopMenuItem {
                    required property var modelData
                    objectName: "settings-menu-" + modelData.key
                    Layout.fillWidth: true
                    text: modelData.label
                    iconName: modelData.icon
                    trailingIconName: modelData.trailingIcon
                    selected: modelData.selected
                    onClicked: {
                        menu.close()
                        settings.model.choose(modelData.key)
                    }
                }
            }
        }
    }
}
