import QtQuick
import QtQuick.Controls.Basic

// The home screen during an active call: the dial pad with the call's header, digits and
// controls beside the caller's card.
DesktopCallLayout {
    id: workspace
    objectName: "desktop-on-call-workspace"
    required property var callView
    property real windowHeight: 910
    property var transferPicker: null
    property var conference: null

    content: workspace.callView.threeWayIdle || workspace.conference === null ? contactPanel
                                                                              : conferencePanel
    Component {
        id: contactPanel
        OnCallContactPanel {
            callView: workspace.callView
        }
    }
    Component {
        id: conferencePanel
        DesktopConferencePanel {
            model: workspace.conference
            callView: workspace.callView
        }
    }
    dialer: Component {
        DesktopDialPad {
            callView: workspace.callView
            windowHeight: workspace.windowHeight
            transferPicker: workspace.transferPicker
        }
    }
}
