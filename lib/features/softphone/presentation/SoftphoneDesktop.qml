import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The window content while a user is signed in: title bar, sidebar, page header, the screen
// of the section on show, and the call overlays above them.
Rectangle {
    id: shell
    objectName: "softphone-desktop"
    required property var model
    // The screens by section key, as they are built; a missing one shows its title only.
    property var screens: ({})
    property Component dialInput
    property Component incomingCallView
    property Component backgroundCallView
    property Component videoCallView

    color: Theme.colors.background

    Connections {
        target: shell.model
        function onMessage(text) { snackBar.show(text) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        DesktopTitleBar {
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            DesktopSidebar {
                Layout.fillHeight: true
                Layout.preferredWidth: 248
                model: shell.model.sidebar
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                DesktopPageHeader {
                    // Above the screen, so that the dial search's results fall over it.
                    z: 1
                    Layout.fillWidth: true
                    title: shell.model.pageTitle
                    subtitle: shell.model.pageSubtitle
                    queuePill: shell.model.queuePill
                    dialInput: shell.dialInput
                }
                Loader {
                    id: screen
                    objectName: shell.model.section
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: shell.screens[shell.model.section] || emptyScreen
                }
            }
        }
    }
    Component {
        id: emptyScreen
        EmptyScreen {
            title: shell.model.pageTitle
        }
    }
    Loader {
        objectName: "desktop-incoming-call-overlay"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        active: shell.model.showIncomingCall
        visible: active
        sourceComponent: shell.incomingCallView
    }
    Loader {
        objectName: "desktop-background-call-overlay"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: item ? Math.min((item as Item).implicitHeight, shell.height - 92) : 0
        active: shell.model.showBackgroundCall
        visible: active
        sourceComponent: shell.backgroundCallView
    }
    Loader {
        objectName: "desktop-video-call-overlay"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 62
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        active: shell.model.showVideoCall
        visible: active
        sourceComponent: shell.videoCallView
    }
    CallErrorBanner {
        objectName: "call-error-banner"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 58
        anchors.rightMargin: 24
        visible: message !== ""
        message: shell.model.callError
    }
    SpSnackBar {
        id: snackBar
    }
}
