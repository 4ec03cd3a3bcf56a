import QtQuick
import Nembra.Style
import Nembra.Calls
import Nembra.Ui

// One of the call views on a window-sized page, placed as the shell places it.
Rectangle {
    id: stage
    required property string view
    required property var callView
    property var dialer: null
    property var transferPicker: null
    property var conference: null

    color: Theme.colors.background

    Loader {
        active: stage.view === "workspace"
        anchors.fill: parent
        anchors.margins: 24
        sourceComponent: DesktopOnCallWorkspace {
            callView: stage.callView
            windowHeight: stage.height
            transferPicker: stage.transferPicker
            conference: stage.conference
        }
    }
    Loader {
        active: stage.view === "idle"
        anchors.fill: parent
        anchors.margins: 24
        sourceComponent: idleLayout
    }
    Component {
        id: idleLayout
        DesktopCallLayout {
            content: Component {
                Rectangle {
                    implicitHeight: 240
                    radius: 20
                    color: Theme.colors.surface
                    border.color: Theme.colors.divider
                }
            }
            dialer: Component {
                DesktopIdleDialer {
                    model: stage.dialer
                    callView: stage.callView
                    windowHeight: stage.height
                }
            }
        }
    }
    Loader {
        active: stage.view === "header"
        x: stage.width - 324
        y: 20
        sourceComponent: DesktopIdleDialer {
            model: stage.dialer
        }
    }
    Loader {
        active: stage.view === "video"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 62
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        sourceComponent: DesktopVideoCallOverlay {
            callView: stage.callView
        }
    }
    Loader {
        active: stage.view === "toast"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        sourceComponent: DesktopIncomingCallToast {
            callView: stage.callView
        }
    }
    Loader {
        active: stage.view === "background"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: item ? Math.min((item as Item).implicitHeight, stage.height - 92) : 0
        sourceComponent: DesktopBackgroundCallWidget {
            callView: stage.callView
            transferPicker: stage.transferPicker
            conference: stage.conference
        }
    }
}
