import QtQuick
import Nembra.Style
import Nembra.Ui

// The full-window view of a video call: the far end, the own camera's preview, and mute,
// camera, screen sharing and hang-up. Calls are audio only, so both pictures show their
// placeholders.
Rectangle {
    id: overlay
    objectName: "desktop-video-call-overlay-view"
    required property var callView

    radius: 24
    color: "#0d1418"

    Column {
        objectName: "video-remote-placeholder"
        anchors.centerIn: parent
        spacing: 14
        SpAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 112
            initials: overlay.callView.initials
            number: overlay.callView.number
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.callView.mode === "active" ? "Waiting for video" : "Connecting"
            textFormat: Text.PlainText
            color: "#c8d3d9"
            font.family: Theme.textFamily
            font.pixelSize: 14
        }
    }
    Rectangle {
        x: 20
        y: 20
        width: pill.implicitWidth + 24
        height: 30
        radius: 15
        color: "#22ffffff"
        Text {
            id: pill
            anchors.centerIn: parent
            text: "VIDEO CALL · " + overlay.callView.elapsedLabel
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.textFamily
            font.pixelSize: 11
            font.weight: Font.Bold
        }
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: 26
        text: overlay.callView.name
        textFormat: Text.PlainText
        color: "white"
        font.family: Theme.textFamily
        font.pixelSize: 15
        font.weight: Font.Bold
    }
    Rectangle {
        objectName: "video-local-preview"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 224
        height: 142
        radius: 14
        color: "#1b252b"
        Text {
            anchors.centerIn: parent
            text: "No camera"
            textFormat: Text.PlainText
            color: "#8fa0a8"
            font.family: Theme.textFamily
            font.pixelSize: 12
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        spacing: 14
        SpRoundIconButton {
            objectName: "video-mute"
            anchors.verticalCenter: parent.verticalCenter
            size: 48
            iconName: overlay.callView.muted ? "mic_off" : "mic"
            tooltip: overlay.callView.muteLabel
            backgroundColor: overlay.callView.muted ? Theme.colors.coral : "#33ffffff"
            foregroundColor: "white"
            onClicked: overlay.callView.toggleMute()
        }
        SpRoundIconButton {
            objectName: "video-camera"
            anchors.verticalCenter: parent.verticalCenter
            size: 48
            iconName: "visibility_off"
            tooltip: "Turn camera off"
            backgroundColor: "#33ffffff"
            foregroundColor: "white"
            onClicked: overlay.callView.toggleCamera()
        }
        SpRoundIconButton {
            objectName: "video-share-screen"
            anchors.verticalCenter: parent.verticalCenter
            size: 48
            iconName: "open_in_new"
            tooltip: "Share screen"
            backgroundColor: "#33ffffff"
            foregroundColor: "white"
            onClicked: overlay.callView.toggleScreenShare()
        }
        SpRoundIconButton {
            objectName: "video-end-call"
            anchors.verticalCenter: parent.verticalCenter
            size: 58
            iconName: "call_end"
            tooltip: "End call"
            backgroundColor: Theme.colors.coral
            foregroundColor: "white"
            onClicked: overlay.callView.endCall()
        }
    }
}
