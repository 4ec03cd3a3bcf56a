import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// The floating call card over the pages other than home: state, caller, the call's controls,
// its digits and End call.
Rectangle {
    id: card
    objectName: "desktop-background-call"
    required property var callView
    property var transferPicker: null
    // While a three-way flow runs the compact conference panel stands in for the card.
    property var conference: null
    readonly property bool conferenceShown: !callView.threeWayIdle && conference !== null
    // The card's content, faded in when the card turns into the conference panel and back.
    property real faceOpacity: 1
    onConferenceShownChanged: {
        if (!Theme.reducedMotion)
            faceFade.restart()
    }
    NumberAnimation {
        id: faceFade
        target: card
        property: "faceOpacity"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutCubic
    }

    width: conferenceShown ? 410 : 360
    implicitHeight: conferenceShown ? Math.min(720, conferenceLoader.implicitHeight)
                                    : content.implicitHeight + 36
    radius: 20
    color: Theme.colors.surface
    border.color: Theme.colors.divider

    Loader {
        objectName: "background-call-transfer-picker"
        active: card.callView.isTransferOpen && card.transferPicker !== null
        anchors.right: card.left
        anchors.rightMargin: 12
        anchors.bottom: card.bottom
        width: 320
        sourceComponent: DesktopTransferPicker {
            model: card.transferPicker
        }
    }
    Flickable {
        anchors.fill: parent
        visible: card.conferenceShown
        opacity: card.faceOpacity
        contentHeight: conferenceLoader.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Loader {
            id: conferenceLoader
            active: card.conferenceShown
            width: parent.width
            sourceComponent: DesktopConferencePanel {
                model: card.conference
                callView: card.callView
                compact: true
            }
        }
    }
    Column {
        id: content
        visible: !card.conferenceShown
        opacity: card.faceOpacity
        x: 18
        y: 18
        width: card.width - 36
        spacing: 12
        Row {
            spacing: 8
            SpStatusDot {
                anchors.verticalCenter: parent.verticalCenter
                size: 7
                color: Theme.colors[card.callView.backgroundDotColor]
            }
            Text {
                objectName: "background-call-status"
                text: card.callView.backgroundStatus
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 11
                font.weight: Font.Bold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                visible: card.callView.mode === "active"
                text: card.callView.elapsedLabel
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.monoFamily
                font.pixelSize: 11
            }
        }
        Row {
            spacing: 12
            SpAvatar {
                size: 54
                initials: card.callView.initials
                number: card.callView.number
            }
            Column {
                width: content.width - 66
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    text: card.callView.name
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    elide: Text.ElideRight
                    text: card.callView.context
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    text: card.callView.number
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.monoFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        Row {
            id: actions
            width: content.width
            readonly property real cell: width / 5
            LabeledCallAction {
                objectName: "background-call-mute"
                width: actions.cell
                label: card.callView.muteLabel
                iconName: card.callView.muted ? "mic_off" : "mic"
                selected: card.callView.muted
                actionable: card.callView.canControlCall
                onClicked: card.callView.toggleMute()
            }
            LabeledCallAction {
                objectName: "background-call-hold"
                width: actions.cell
                label: card.callView.holdLabel
                iconName: card.callView.held ? "play_arrow" : "pause"
                selected: card.callView.held
                actionable: card.callView.canControlCall && !card.callView.transferBusy
                onClicked: card.callView.toggleHold()
            }
            LabeledCallAction {
                objectName: "background-call-keypad"
                width: actions.cell
                label: "Keypad"
                iconName: "dialpad"
                selected: card.callView.isKeypadOpen
                onClicked: card.callView.toggleKeypad()
            }
            LabeledCallAction {
                objectName: "background-call-transfer"
                width: actions.cell
                label: "Transfer"
                iconName: "swap_calls"
                selected: card.callView.isTransferOpen
                actionable: card.callView.canControlCall || card.callView.isWarmTransferActive
                onClicked: card.callView.toggleTransferPicker()
            }
            LabeledCallAction {
                objectName: "background-call-add"
                width: actions.cell
                label: card.callView.retryOffered ? "Retry" : "Add call"
                tooltip: card.callView.addCallLabel
                iconName: card.callView.retryOffered ? "refresh" : "add"
                actionable: card.callView.canAddCall
                onClicked: card.callView.addCallOrRetry()
            }
        }
        DtmfHistory {
            width: content.width
            visible: card.callView.isKeypadOpen || card.callView.dtmfDigits !== ""
            callView: card.callView
        }
        DtmfKeypad {
            width: content.width
            visible: card.callView.isKeypadOpen
            callView: card.callView
        }
        Text {
            objectName: "background-call-transfer-error"
            width: content.width
            wrapMode: Text.Wrap
            visible: text !== "" && !card.callView.isTransferOpen
            text: card.callView.transferError
            textFormat: Text.PlainText
            color: Theme.colors.coralInk
            font.family: Theme.textFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        CallPillButton {
            objectName: "background-call-end"
            width: content.width
            label: "End call"
            iconName: "call_end"
            backgroundColor: Theme.colors.coral
            foregroundColor: "white"
            onClicked: card.callView.endCall()
        }
    }
}
