import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// The view of a three-way flow: what happens in each phase, the choice of the added caller,
// the participants, and cancel, merge, retry and end all. Compact panels also carry mute,
// keypad and hold with the call digits. Each new phase's content fades in as it settles.
Rectangle {
    id: panel
    objectName: "desktop-conference-panel"
    required property var model
    required property var callView
    property bool compact: false
    readonly property real margin: compact ? 18 : 22

    implicitHeight: content.implicitHeight + 2 * margin
    radius: 20
    color: Theme.colors.surface
    border.color: Theme.colors.divider

    // The search belongs to this panel: a new one starts empty.
    Component.onCompleted: model.search = ""

    readonly property string phase: model.phase
    onPhaseChanged: {
        if (!Theme.reducedMotion)
            phaseFade.restart()
    }
    ParallelAnimation {
        id: phaseFade
        NumberAnimation {
            target: content
            property: "opacity"
            from: 0
            to: 1
            duration: 180
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: contentRise
            property: "y"
            from: 8
            to: 0
            duration: 180
            easing.type: Easing.OutCubic
        }
    }

    Column {
        id: content
        objectName: "conference-content"
        x: panel.margin
        y: panel.margin
        width: panel.width - 2 * panel.margin
        spacing: 14
        transform: Translate {
            id: contentRise
        }

        Row {
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 12
                color: Theme.colors.primarySoft
                SpIcon {
                    anchors.centerIn: parent
                    name: "group"
                    size: 20
                    color: Theme.colors.primaryDeep
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "conference-title"
                    text: panel.model.title
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: panel.compact ? 16 : 19
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "conference-subtitle"
                    text: panel.model.subtitle
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        ProgressBar {
            width: parent.width
            visible: panel.model.progressShown
            indeterminate: true
        }
        Repeater {
            model: panel.model.rows
            Row {
                id: participant
                required property var modelData
                required property int index
                objectName: "conference-row-" + index
                width: content.width
                spacing: 10
                SpIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: participant.modelData.icon
                    size: 20
                    color: Theme.colors.text2
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: participant.width - 30 - label.width - (remove.visible ? 46 : 0)
                    Text {
                        width: parent.width
                        elide: Text.ElideRight
                        text: participant.modelData.name
                        textFormat: Text.PlainText
                        color: Theme.colors.text
                        font.family: Theme.textFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                    }
                    Text {
                        visible: text !== ""
                        text: participant.modelData.number
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.monoFamily
                        font.pixelSize: 11
                    }
                }
                Text {
                    id: label
                    objectName: "conference-row-label-" + participant.index
                    anchors.verticalCenter: parent.verticalCenter
                    text: participant.modelData.label
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 11
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                SpRoundIconButton {
                    id: remove
                    anchors.verticalCenter: parent.verticalCenter
                    visible: participant.modelData.removable
                    size: 32
                    iconName: "call_end"
                    tooltip: "Disconnect " + participant.modelData.name
                    actionable: participant.modelData.canRemove
                    backgroundColor: Theme.colors.coral
                    foregroundColor: "white"
                    opacity: actionable ? 1 : 0.4
                    onClicked: panel.model.removeRow(participant.index)
                }
            }
        }

        // The choice of the added caller.
        Column {
            visible: panel.model.phase === "selecting"
            width: parent.width
            spacing: 8
            TextField {
                id: search
                objectName: "conference-search"
                width: parent.width
                placeholderText: "Search contacts or enter a number"
                text: panel.model.search
                focus: visible
                color: Theme.colors.text
                placeholderTextColor: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 13
                rightPadding: 36
                onTextEdited: panel.model.search = text
                onAccepted: panel.model.dial(text, "")
                background: Rectangle {
                    radius: 10
                    color: Theme.colors.surface2
                }
                SpRoundIconButton {
                    visible: search.text.trim() !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    size: 28
                    iconName: "phone"
                    tooltip: "Call this number"
                    onClicked: panel.model.dial(search.text, "")
                }
                Accessible.name: "Search contacts or enter a number"
            }
            CallPillButton {
                objectName: "conference-call-typed"
                visible: search.text.trim() !== ""
                label: "Call " + search.text.trim()
                iconName: "dialpad"
                backgroundColor: "transparent"
                onClicked: panel.model.dial(search.text, "")
            }
            ListView {
                id: contacts
                objectName: "conference-contacts"
                width: parent.width
                height: panel.compact ? 150 : 250
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: panel.model.contacts
                delegate: AbstractButton {
                    id: contactRow
                    required property var modelData
                    width: contacts.width
                    height: 48
                    onClicked: panel.model.dial(modelData.extension, modelData.name)
                    background: Rectangle {
                        radius: 8
                        color: contactRow.hovered ? Theme.colors.surface2 : "transparent"
                    }
                    contentItem: Row {
                        spacing: 10
                        SpAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 34
                            initials: contactRow.modelData.initials
                            userId: contactRow.modelData.id
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: contactRow.width - 34 - 50
                            Text {
                                width: parent.width
                                elide: Text.ElideRight
                                text: contactRow.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.colors.text
                                font.family: Theme.textFamily
                                font.pixelSize: 13
                            }
                            Text {
                                text: contactRow.modelData.extension
                                textFormat: Text.PlainText
                                color: Theme.colors.text3
                                font.family: Theme.monoFamily
                                font.pixelSize: 11
                            }
                        }
                        SpIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "add"
                            color: Theme.colors.primary
                        }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.onPressAction: contactRow.clicked()
                }
                Text {
                    anchors.centerIn: parent
                    visible: contacts.count === 0
                    text: "No matching contacts"
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                }
            }
        }

        Rectangle {
            objectName: "conference-error"
            visible: panel.model.error !== ""
            width: parent.width
            height: errorText.implicitHeight + 16
            radius: 10
            color: Theme.colors.yellowSoft
            Text {
                id: errorText
                x: 10
                y: 8
                width: parent.width - 20
                wrapMode: Text.Wrap
                text: panel.model.error
                textFormat: Text.PlainText
                color: Theme.colors.yellowInk
                font.family: Theme.textFamily
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Compact panels carry the call's own controls.
        Row {
            objectName: "conference-compact-controls"
            visible: panel.compact && panel.model.phase !== "selecting"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 18
            LabeledCallAction {
                objectName: "conference-mute"
                size: 44
                label: panel.callView.muteLabel
                iconName: panel.callView.muted ? "mic_off" : "mic"
                selected: panel.callView.muted
                actionable: panel.callView.canControlCall
                onClicked: panel.callView.toggleMute()
            }
            LabeledCallAction {
                objectName: "conference-keypad"
                size: 44
                label: "Keypad"
                iconName: "dialpad"
                selected: panel.callView.isKeypadOpen
                onClicked: panel.callView.toggleKeypad()
            }
            LabeledCallAction {
                objectName: "conference-hold"
                size: 44
                visible: panel.model.phase === "connected"
                label: panel.callView.held ? "Resume" : "Hold"
                iconName: panel.callView.held ? "play_arrow" : "pause"
                selected: panel.callView.held
                actionable: panel.callView.canHold
                onClicked: panel.callView.toggleHold()
            }
        }
        DtmfHistory {
            visible: panel.compact && panel.model.phase !== "selecting"
                     && panel.callView.isKeypadOpen
            width: parent.width
            callView: panel.callView
        }
        DtmfKeypad {
            visible: panel.compact && panel.model.phase !== "selecting"
                     && panel.callView.isKeypadOpen
            width: parent.width
            callView: panel.callView
        }

        CallPillButton {
            objectName: "conference-retry"
            visible: panel.model.retryShown
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Retry conference setup"
            iconName: "refresh"
            backgroundColor: "transparent"
            outlineColor: Theme.colors.dividerStrong
            onClicked: panel.model.retry()
        }
        Row {
            visible: panel.model.cancelShown || panel.model.mergeShown
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            CallPillButton {
                objectName: "conference-cancel"
                visible: panel.model.cancelShown
                width: panel.model.mergeShown ? 182 : 180
                label: panel.model.cancelLabel
                iconName: "close"
                backgroundColor: "transparent"
                outlineColor: Theme.colors.dividerStrong
                onClicked: panel.model.cancel()
            }
            CallPillButton {
                objectName: "conference-merge"
                visible: panel.model.mergeShown
                width: panel.model.cancelShown ? 182 : 180
                label: "Merge calls"
                iconName: "call"
                enabled: panel.model.mergeEnabled
                opacity: enabled ? 1 : 0.4
                backgroundColor: Theme.colors.primary
                foregroundColor: Theme.colors.onPrimary
                onClicked: panel.model.merge()
            }
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            SpRoundIconButton {
                objectName: "conference-end-all"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 56
                iconName: "call_end"
                tooltip: "End all"
                actionable: panel.model.endAllEnabled
                opacity: actionable ? 1 : 0.4
                backgroundColor: Theme.colors.coral
                foregroundColor: "white"
                onClicked: panel.model.endAll()
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "End all"
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 11
            }
        }
    }
}
