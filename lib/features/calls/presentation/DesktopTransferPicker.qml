import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// The card in which the user transfers the active call: blind or warm, the target, and the
// warm transfer's progress. It comes in with a short fade and rise, and its content
// cross-fades when it changes.
Rectangle {
    id: picker
    objectName: "desktop-transfer-picker"
    required property var model

    implicitHeight: Math.min(390, content.implicitHeight + 32)
    radius: 18
    color: Theme.colors.surface
    border.color: Theme.colors.dividerStrong

    // On its first showing the card fades in while it rises from 8 px below.
    transform: Translate {
        id: arrival
    }
    Component.onCompleted: {
        if (!Theme.reducedMotion)
            arrive.start()
    }
    ParallelAnimation {
        id: arrive
        NumberAnimation {
            target: picker
            property: "opacity"
            from: 0
            to: 1
            duration: 220
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: arrival
            property: "y"
            from: 8
            to: 0
            duration: 220
            easing.type: Easing.OutCubic
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: content
            width: parent.width
            spacing: 10

            Text {
                objectName: "transfer-heading"
                visible: picker.model.content !== "transferring"
                text: picker.model.heading
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.colors.primaryInk
                font.family: Theme.textFamily
                font.pixelSize: 10
                font.weight: Font.Bold
            }
            Text {
                visible: picker.model.content !== "transferring"
                width: parent.width
                wrapMode: Text.Wrap
                text: picker.model.explanation
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 12
            }
            TransferMessage {
                objectName: "transfer-transferring"
                visible: picker.model.content === "transferring"
                width: parent.width
                message: "Transferring caller…"
            }
            TransferMessage {
                objectName: "transfer-error"
                visible: picker.model.error !== "" && picker.model.content !== "modes"
                         && picker.model.content !== "transferring"
                width: parent.width
                message: picker.model.error
                isError: true
            }

            // The content of the moment; a change cross-fades the old into the new.
            Item {
                objectName: "transfer-content"
                width: parent.width
                height: picker.model.content === "modes" ? modesColumn.implicitHeight
                      : picker.model.content === "target" ? targetColumn.implicitHeight
                      : picker.model.content === "progress" ? progressColumn.implicitHeight : 0
                // The choice of mode.
                SpCrossFadeFace {
                    objectName: "transfer-face-modes"
                    width: parent.width
                    height: modesColumn.implicitHeight
                    shown: picker.model.content === "modes"
                    duration: 180
                    rise: 0
                    Column {
                        id: modesColumn
                        width: parent.width
                        spacing: 8
                        TransferModeTile {
                            objectName: "transfer-mode-blind"
                            width: parent.width
                            iconName: "phone_forwarded"
                            title: "Blind transfer"
                            description: "Send the caller immediately."
                            tint: Theme.colors.primaryDeep
                            tintBackground: Theme.colors.primarySoft
                            onClicked: picker.model.selectMode("blind")
                        }
                        TransferModeTile {
                            objectName: "transfer-mode-warm"
                            width: parent.width
                            iconName: "phone_in_talk"
                            title: "Warm transfer"
                            description: "Talk to the destination first."
                            tint: Theme.colors.yellowInk
                            tintBackground: Theme.colors.yellowSoft
                            onClicked: picker.model.selectMode("warm")
                        }
                    }
                }

                // The target.
                SpCrossFadeFace {
                    objectName: "transfer-face-target"
                    width: parent.width
                    height: targetColumn.implicitHeight
                    shown: picker.model.content === "target"
                    duration: 180
                    rise: 0
                    Column {
                        id: targetColumn
                        width: parent.width
                        spacing: 10
                        TextField {
                            id: targetField
                            objectName: "transfer-target-field"
                            width: parent.width
                            placeholderText: "Search contacts or enter a number"
                            text: picker.model.target
                            enabled: !picker.model.busy
                            focus: visible
                            color: Theme.colors.text
                            placeholderTextColor: Theme.colors.text3
                            font.family: Theme.monoFamily
                            font.pixelSize: 13
                            leftPadding: 34
                            rightPadding: 34
                            onTextEdited: {
                                picker.model.target = text
                                contactList.positionViewAtBeginning()
                            }
                            onAccepted: picker.model.submit("", "")
                            background: Rectangle {
                                radius: 10
                                color: Theme.colors.surface2
                                SpIcon {
                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "search"
                                    color: Theme.colors.text3
                                }
                            }
                            SpRoundIconButton {
                                objectName: "transfer-target-clear"
                                visible: targetField.text !== ""
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                size: 24
                                iconName: "close"
                                tooltip: "Clear search"
                                backgroundColor: "transparent"
                                foregroundColor: Theme.colors.text3
                                onClicked: {
                                    picker.model.target = ""
                                    contactList.positionViewAtBeginning()
                                }
                            }
                            Accessible.name: "Search contacts or enter a number"
                        }
                        Row {
                            width: parent.width
                            spacing: 8
                            CallPillButton {
                                objectName: "transfer-back"
                                label: "Back"
                                iconName: "expand_less"
                                enabled: !picker.model.busy
                                opacity: enabled ? 1 : 0.4
                                backgroundColor: "transparent"
                                onClicked: picker.model.back()
                            }
                            CallPillButton {
                                objectName: "transfer-submit"
                                width: parent.width - x
                                label: picker.model.mainLabel
                                iconName: picker.model.mode === "warm" ? "phone" : "phone_forwarded"
                                enabled: picker.model.mainEnabled
                                opacity: enabled ? 1 : 0.4
                                backgroundColor: Theme.colors.primary
                                foregroundColor: Theme.colors.onPrimary
                                onClicked: picker.model.submit("", "")
                            }
                        }
                        Text {
                            text: picker.model.caption
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            color: Theme.colors.text3
                            font.family: Theme.textFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                        ListView {
                            id: contactList
                            objectName: "transfer-contact-list"
                            visible: count > 0
                            width: parent.width
                            height: picker.model.listHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: picker.model.contacts
                            ScrollBar.vertical: ScrollBar {
                                policy: picker.model.thumbShown ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                            }
                            delegate: AbstractButton {
                                id: row
                                required property var modelData
                                objectName: "transfer-contact-" + modelData.id
                                width: contactList.width
                                height: 41
                                enabled: picker.model.rowsEnabled
                                onClicked: picker.model.submit(modelData.extension, modelData.name)
                                background: Rectangle {
                                    radius: 8
                                    color: row.hovered ? Theme.colors.surface2 : "transparent"
                                }
                                contentItem: Row {
                        spacing: 8
                                    leftPadding: 4
                                    SpAvatar {
                                        anchors.verticalCenter: parent.verticalCenter
                                        size: 28
                                        initials: row.modelData.initials
                                        userId: row.modelData.id
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: row.width - 28 - extensionText.width - 32
                                        elide: Text.ElideRight
                                        text: row.modelData.name
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text
                                        font.family: Theme.textFamily
                                        font.pixelSize: 13
                                        font.weight: Font.Bold
                                    }
                                    Text {
                                        id: extensionText
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.extension
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text3
                                        font.family: Theme.monoFamily
                                        font.pixelSize: 11
                                    }
                                }
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                Accessible.onPressAction: if (enabled) row.clicked()
                            }
                        }
                        Text {
                            objectName: "transfer-no-contacts"
                            visible: contactList.count === 0
                            width: parent.width
                            height: 52
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: "No matching contacts"
                            textFormat: Text.PlainText
                            color: Theme.colors.text3
                            font.family: Theme.textFamily
                            font.pixelSize: 12
                        }
                    }
                }

                // The warm transfer's progress.
                SpCrossFadeFace {
                    objectName: "transfer-face-progress"
                    width: parent.width
                    height: progressColumn.implicitHeight
                    shown: picker.model.content === "progress"
                    duration: 180
                    rise: 0
                    Column {
                        id: progressColumn
                        width: parent.width
                        spacing: 10
                        Rectangle {
                            objectName: "transfer-progress-pill"
                            width: pillText.implicitWidth + 20
                            height: 24
                            radius: 12
                            color: Theme.colors.surface2
                            Text {
                                id: pillText
                                anchors.centerIn: parent
                                text: picker.model.pillText
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: Theme.colors[picker.model.pillColor]
                                font.family: Theme.textFamily
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                        }
                        CallPillButton {
                            objectName: "transfer-end-consult"
                            width: parent.width
                            label: "End consult"
                            iconName: "call_end"
                            enabled: picker.model.endConsultEnabled
                            opacity: enabled ? 1 : 0.4
                            backgroundColor: "transparent"
                            foregroundColor: Theme.colors.coralInk
                            outlineColor: Theme.colors.coral
                            onClicked: picker.model.endConsult()
                        }
                        CallPillButton {
                            objectName: "transfer-switch-leg"
                            visible: picker.model.switchShown
                            width: parent.width
                            label: picker.model.switchLabel
                            iconName: "swap_calls"
                            enabled: picker.model.switchEnabled
                            opacity: enabled ? 1 : 0.4
                            onClicked: picker.model.switchLeg()
                        }
                        CallPillButton {
                            objectName: "transfer-complete"
                            width: parent.width
                            label: "Complete transfer"
                            iconName: "check"
                            enabled: picker.model.completeEnabled
                            opacity: enabled ? 1 : 0.4
                            backgroundColor: Theme.colors.primary
                            foregroundColor: Theme.colors.onPrimary
                            onClicked: picker.model.complete()
                        }
                        TransferMessage {
                            visible: picker.model.waitShown
                            width: parent.width
                            message: "Wait for the consult call to connect before switching calls."
                        }
                    }
                }
            }
        }
    }
}
