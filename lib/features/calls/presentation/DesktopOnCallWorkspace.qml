import QtQuick
import QtQuick.Controls.Basic
import Nembra.Ui

// The home screen during an active call: the dial pad with the call's header, digits and
// controls beside the caller's card, or beside the conference panel while a three-way flow
// runs; the two cross-fade.
DesktopCallLayout {
    id: workspace
    objectName: "desktop-on-call-workspace"
    required property var callView
    property real windowHeight: 910
    property var transferPicker: null
    property var conference: null

    readonly property bool conferenceShown: !callView.threeWayIdle && conference !== null

    content: Component {
        Item {
            property bool compact: false
            implicitHeight: Math.max(contactFace.visible ? contactPanel.implicitHeight : 0,
                                     conferenceFace.visible ? conferencePanel.implicitHeight : 0)
            SpCrossFadeFace {
                id: contactFace
                anchors.fill: parent
                shown: !workspace.conferenceShown
                OnCallContactPanel {
                    id: contactPanel
                    anchors.fill: parent
                    callView: workspace.callView
                }
            }
            SpCrossFadeFace {
                id: conferenceFace
                anchors.fill: parent
                shown: workspace.conferenceShown
                Loader {
                    id: conferencePanel
                    anchors.fill: parent
                    active: workspace.conference !== null
                            && (conferenceFace.shown || conferenceFace.presence > 0)
                    sourceComponent: DesktopConferencePanel {
                        model: workspace.conference
                        callView: workspace.callView
                    }
                }
            }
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
