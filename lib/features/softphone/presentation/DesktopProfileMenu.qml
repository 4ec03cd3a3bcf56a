import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The account card at the top of the sidebar and its menu with "Sign out".
Item {
    id: profile
    required property var model

    implicitHeight: trigger.implicitHeight + 16

    AbstractButton {
        id: trigger
        objectName: "profile-menu-trigger"
        x: 8
        y: 8
        width: parent.width - 16
        implicitHeight: 58
        hoverEnabled: true
        enabled: !profile.model.signingOut
        onClicked: menu.opened ? menu.close() : menu.open()
        background: Rectangle {
            radius: 12
            color: menu.opened ? Theme.colors.primarySoft
                               : trigger.hovered ? Theme.colors.surface3 : "transparent"
        }
        contentItem: RowLayout {
            spacing: 10
            SpAvatar {
                Layout.leftMargin: 8
                size: 42
                initials: profile.model.initials
                userId: profile.model.userId
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "profile-menu-name"
                    Layout.fillWidth: true
                    text: profile.model.userName
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    SpStatusDot {
                        objectName: "profile-menu-status-dot"
                        color: profile.model.statusDotColor
                    }
                    Text {
                        objectName: "profile-menu-status"
                        Layout.fillWidth: true
                        text: profile.model.accountLine
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }
            BusyIndicator {
                Layout.rightMargin: 6
                visible: profile.model.signingOut
                running: visible
                implicitWidth: 14
                implicitHeight: 14
                Accessible.name: profile.model.texts.signingOut
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: profile.model.accountAccessibleName
        Accessible.description: menu.opened ? "expanded" : "collapsed"
        Accessible.onPressAction: if (enabled) trigger.clicked()
        SpToolTip {
            text: profile.model.accountTooltip
            visible: trigger.hovered
        }
    }
    DesktopMenu {
        id: menu
        x: trigger.x
        y: trigger.y + trigger.height + 8
        onOpened: signOut.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 4
            RowLayout {
                Layout.preferredWidth: 260
                Layout.margins: 6
                spacing: 10
                SpAvatar {
                    size: 36
                    initials: profile.model.initials
                    userId: profile.model.userId
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Text {
                        text: profile.model.userName
                        textFormat: Text.PlainText
                        color: Theme.colors.text
                        font.family: Theme.textFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: profile.model.username !== ""
                        text: profile.model.username
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.colors.divider
            }
            DesktopMenuItem {
                id: signOut
                objectName: "profile-menu-sign-out"
                Layout.fillWidth: true
                text: profile.model.texts.signOut
                iconName: "logout"
                enabled: !profile.model.signingOut
                onClicked: {
                    menu.close()
                    profile.model.signOut()
                }
            }
        }
    }
}
