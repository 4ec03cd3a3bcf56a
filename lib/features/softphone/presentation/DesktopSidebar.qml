import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The 248 wide navigation column: account menu, the PHONE rows and the settings menu.
Rectangle {
    id: sidebar
    objectName: "desktop-sidebar"
    required property var model

    implicitWidth: 248
    color: Theme.colors.surface

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        DesktopProfileMenu {
            Layout.fillWidth: true
            model: sidebar.model
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.colors.divider
        }
        Text {
            Layout.leftMargin: 18
            Layout.topMargin: 18
            Layout.bottomMargin: 6
            text: sidebar.model.texts.groupHeading
            textFormat: Text.PlainText
            color: Theme.colors.text3
            font.family: Theme.textFamily
            font.pixelSize: 10
            font.weight: Font.ExtraBold
            font.letterSpacing: 1.2
        }
        Repeater {
            model: sidebar.model.navItems
            NavItem {
                required property var modelData
                objectName: "nav-" + modelData.key
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 2
                text: modelData.label
                iconName: modelData.icon
                active: modelData.active
                badge: modelData.badge
                badgeColor: modelData.badgeColor
                onClicked: sidebar.model.choose(modelData.key)
            }
        }
        Item {
            Layout.fillHeight: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.colors.divider
        }
        SettingsMenu {
            Layout.fillWidth: true
            model: sidebar.model
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colors.divider
    }
}
