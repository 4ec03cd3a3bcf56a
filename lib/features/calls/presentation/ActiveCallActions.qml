import QtQuick
import Nembra.Style
import Nembra.Ui

// Mute, hold, transfer, add call and end: one row in compact windows, else the end button
// centred below the other four.
Grid {
    id: actions
    required property var callView
    property bool compact: false

    columns: compact ? 2 : 1
    spacing: 10
    horizontalItemAlignment: Grid.AlignHCenter
    verticalItemAlignment: Grid.AlignVCenter

    Row {
        spacing: 10
        CallActionButton {
            objectName: "call-action-mute"
            iconName: actions.callView.muted ? "mic_off" : "mic"
            tooltip: actions.callView.muteLabel
            inverted: actions.callView.muted
            actionable: actions.callView.canControlCall
            onClicked: actions.callView.toggleMute()
        }
        CallActionButton {
            objectName: "call-action-hold"
            delay: 40
            iconName: actions.callView.held ? "play_arrow" : "pause"
            tooltip: actions.callView.holdLabel
            inverted: actions.callView.held
            actionable: actions.callView.canHold
            onClicked: actions.callView.toggleHold()
        }
        CallActionButton {
            objectName: "call-action-transfer"
            delay: 80
            visible: actions.callView.threeWayIdle
            iconName: "swap_calls"
            tooltip: actions.callView.transferLabel
            inverted: actions.callView.isTransferOpen
            actionable: actions.callView.canTransfer
            onClicked: actions.callView.toggleTransferPicker()
        }
        CallActionButton {
            objectName: "call-action-add"
            entering: false
            visible: actions.callView.threeWayIdle
            iconName: actions.callView.retryOffered ? "refresh" : "add"
            tooltip: actions.callView.addCallLabel
            actionable: actions.callView.canAddCall
            onClicked: actions.callView.addCallOrRetry()
        }
    }
    CallActionButton {
        objectName: "call-action-end"
        delay: 120
        size: 56
        iconName: "call_end"
        tooltip: actions.callView.endLabel
        backgroundColor: Theme.colors.coral
        foregroundColor: "white"
        onClicked: actions.callView.endCall()
    }
}
