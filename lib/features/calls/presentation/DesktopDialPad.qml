import QtQuick
import Nembra.Style
import Nembra.Ui

// The dial column: the idle dialer's keypad, the outgoing call being set up, or the active
// call's header, call digits, DTMF keys and controls.
Item {
    id: pad
    objectName: "desktop-dial-pad"
    required property var callView
    // The idle dialer behind the idle mode; none in the in-call workspace.
    property var dialer: null
    property Component idleHeader
    // The transfer picker's model; the picker lies over the keys while it is open.
    property var transferPicker: null
    property real windowHeight: 910
    readonly property string mode: callView.mode
    readonly property var metrics: callView.metrics(windowHeight, mode)

    implicitWidth: metrics.keypadWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: pad.width
        spacing: 0

        // The header changes with the mode; the new one cross-fades in while it rises.
        Item {
            objectName: "dial-pad-header"
            width: parent.width
            height: pad.metrics.headerHeight
            SpCrossFadeFace {
                objectName: "dial-pad-header-idle"
                anchors.fill: parent
                shown: pad.mode === "idle"
                Loader {
                    anchors.fill: parent
                    active: parent.shown || parent.presence > 0
                    sourceComponent: pad.idleHeader ? pad.idleHeader : idleNumber
                }
            }
            SpCrossFadeFace {
                objectName: "dial-pad-header-dialing"
                anchors.fill: parent
                shown: pad.mode === "dialing"
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 4
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "CALLING…"
                        textFormat: Text.PlainText
                        color: Theme.colors.primaryInk
                        font.family: Theme.textFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: pad.callView.name
                        textFormat: Text.PlainText
                        color: Theme.colors.text
                        font.family: Theme.textFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            SpCrossFadeFace {
                objectName: "dial-pad-header-active"
                anchors.fill: parent
                shown: pad.mode === "active"
                Row {
                    objectName: "active-call-header"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 10
                    SpAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 46
                        initials: pad.callView.headerInitials
                        number: pad.callView.headerPhotoNumber
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 46 - 10 - status.width - 10
                        Text {
                            objectName: "active-call-title"
                            width: parent.width
                            elide: Text.ElideRight
                            text: pad.callView.headerTitle
                            textFormat: Text.PlainText
                            color: Theme.colors.text
                            font.family: Theme.textFamily
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "active-call-subtitle"
                            width: parent.width
                            elide: Text.ElideRight
                            text: pad.callView.headerSubtitle
                            textFormat: Text.PlainText
                            color: Theme.colors.text2
                            font.family: Theme.monoFamily
                            font.pixelSize: 12
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Column {
                        id: status
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "active-call-status"
                            anchors.right: parent.right
                            text: pad.callView.statusText
                            textFormat: Text.PlainText
                            color: Theme.colors[pad.callView.statusColor]
                            font.family: Theme.textFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            anchors.right: parent.right
                            text: pad.callView.statusDetail
                            textFormat: Text.PlainText
                            color: Theme.colors.text2
                            font.family: Theme.monoFamily
                            font.pixelSize: 12
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
        DtmfHistory {
            width: parent.width
            visible: pad.mode === "active"
            callView: pad.callView
        }
        Item {
            width: 1
            height: pad.metrics.gapAboveKeys
        }
        Grid {
            id: keys
            objectName: "dial-pad-keys"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            columnSpacing: pad.metrics.keyGap
            rowSpacing: pad.metrics.rowGap
            Repeater {
                model: pad.callView.keys
                DialKey {
                    required property var modelData
                    objectName: "dial-key-" + modelData.value
                    value: modelData.value
                    letters: modelData.letters
                    accessibleName: modelData.accessibleName
                    size: pad.metrics.keyDiameter
                    enabled: pad.callView.keysEnabled
                    onClicked: {
                        if (pad.mode === "active")
                            pad.callView.pressKey(value)
                        else if (pad.dialer)
                            pad.dialer.appendDigit(value)
                    }
                }
            }
        }
        Item {
            objectName: "dial-pad-gap-below-keys"
            width: 1
            height: pad.metrics.gapBelowKeys
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: pad.mode === "active" ? activeActions
                           : pad.mode === "dialing" ? dialingActions : idleActions
        }
    }

    Loader {
        objectName: "dial-pad-transfer-overlay"
        active: pad.mode === "active" && pad.callView.isTransferOpen && pad.transferPicker !== null
        x: 2
        y: pad.metrics.transferOverlayTop
        width: pad.width - 4
        z: 5
        sourceComponent: DesktopTransferPicker {
            model: pad.transferPicker
        }
    }

    Component {
        id: idleNumber
        Text {
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            readonly property string number: pad.dialer ? pad.dialer.text : ""
            text: number !== "" ? number : "(___) ___-____"
            textFormat: Text.PlainText
            color: number !== "" ? Theme.colors.text : Theme.colors.text3
            font.family: Theme.monoFamily
            font.pixelSize: 24
        }
    }
    Component {
        id: idleActions
        Row {
            spacing: pad.metrics.keyGap
            Item {
                width: pad.metrics.keyDiameter
                height: 1
            }
            SpRoundIconButton {
                objectName: "dial-pad-call"
                size: pad.metrics.keyDiameter
                iconName: "phone"
                actionable: pad.dialer !== null && pad.dialer.callEnabled
                enabled: true
                tooltip: pad.dialer ? pad.dialer.callTooltip : ""
                backgroundColor: actionable ? Theme.colors.green : Theme.colors.surface2
                foregroundColor: actionable ? "white" : Theme.colors.text3
                onClicked: if (actionable) pad.dialer.dial()
            }
            Item {
                width: pad.metrics.keyDiameter
                height: pad.metrics.keyDiameter
                SpRoundIconButton {
                    objectName: "dial-pad-backspace"
                    anchors.centerIn: parent
                    size: 49
                    iconName: "backspace"
                    tooltip: "Backspace"
                    actionable: pad.dialer !== null && pad.dialer.backspaceEnabled
                    backgroundColor: "transparent"
                    foregroundColor: Theme.colors.text2
                    opacity: pad.dialer && pad.dialer.text !== "" ? 1 : 0.4
                    onClicked: pad.dialer.backspace()
                }
            }
        }
    }
    Component {
        id: dialingActions
        Item {
            width: pad.metrics.keypadWidth
            height: 71
            SpRoundIconButton {
                objectName: "dial-pad-cancel"
                anchors.centerIn: parent
                size: 56
                iconName: "call_end"
                tooltip: "Cancel call"
                backgroundColor: Theme.colors.coral
                foregroundColor: "white"
                onClicked: pad.callView.endCall()
            }
        }
    }
    Component {
        id: activeActions
        ActiveCallActions {
            callView: pad.callView
            compact: pad.metrics.compact
        }
    }
}
