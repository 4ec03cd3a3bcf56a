import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The voicemail section: folder filters, the message list and the pane of the message on show
// with its player, transcript and folder actions.
Rectangle {
    id: screen
    objectName: "voicemail"
    required property var model
    readonly property var detail: model.detail
    readonly property bool wide: screen.model.sideBySide(screen.width - 40)

    color: Theme.colors.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Row {
            spacing: 8
            Repeater {
                model: screen.model.filters
                AbstractButton {
                    id: filterButton
                    required property var modelData
                    readonly property bool selected: modelData.value === screen.model.filter
                    objectName: "voicemail-filter-" + modelData.value
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 7
                    bottomPadding: 7
                    onClicked: screen.model.selectFilter(modelData.value)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: selected
                    // A button completed while a screen reader listens resets its accessible check
                    // state to its own (not checkable, unchecked); bind it again.
                    Component.onCompleted: {
                        Accessible.checkable = true
                        Accessible.checked = Qt.binding(() => selected)
                    }
                    Accessible.onPressAction: filterButton.clicked()
                    background: Rectangle {
                        radius: 99
                        color: filterButton.selected ? Theme.colors.text : Theme.colors.surface2
                    }
                    contentItem: Text {
                        text: filterButton.modelData.label
                        textFormat: Text.PlainText
                        color: filterButton.selected ? Theme.colors.background : Theme.colors.text
                        font.family: Theme.textFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                    }
                }
            }
        }

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: listArea
                width: screen.wide ? Math.max(280, Math.min(420, area.width * 0.3)) : area.width
                height: screen.wide ? area.height : Math.min(200, area.height * 0.4)
                Text {
                    objectName: "voicemail-empty-list"
                    anchors.centerIn: parent
                    visible: list.count === 0
                    text: "Nothing here"
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                }
                ListView {
                    id: list
                    anchors.fill: parent
                    clip: true
                    spacing: 4
                    boundsBehavior: Flickable.StopAtBounds
                    model: screen.model.messages
                    delegate: AbstractButton {
                        id: item
                        required property var modelData
                        objectName: "voicemail-item-" + modelData.id
                        width: list.width
                        height: 60
                        padding: 10
                        onClicked: screen.model.selectMessage(modelData.id)
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.name + ", " + modelData.date
                        Accessible.onPressAction: item.clicked()
                        background: Rectangle {
                            radius: 12
                            color: item.modelData.active ? Theme.colors.primarySoft
                                                         : Theme.colors.surface
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            SpAvatar {
                                size: 40
                                initials: item.modelData.initials
                                number: item.modelData.extension
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Rectangle {
                                        visible: item.modelData.unread
                                        width: 7
                                        height: 7
                                        radius: 4
                                        color: Theme.colors.primary
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: item.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.colors.text
                                        font.family: Theme.textFamily
                                        font.pixelSize: 14
                                        font.weight: item.modelData.unread ? Font.ExtraBold
                                                                           : Font.DemiBold
                                    }
                                }
                                Text {
                                    text: item.modelData.date
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text3
                                    font.family: Theme.textFamily
                                    font.pixelSize: 12
                                }
                            }
                            Text {
                                text: item.modelData.duration
                                textFormat: Text.PlainText
                                color: Theme.colors.text2
                                font.family: Theme.monoFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "voicemail-detail"
                x: screen.wide ? listArea.width + 24 : 0
                y: screen.wide ? 0 : listArea.height + 16
                width: area.width - x
                height: area.height - y
                radius: 16
                color: Theme.colors.surface

                Text {
                    anchors.centerIn: parent
                    visible: !screen.model.hasDetail
                    text: "No voicemails"
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                }
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    visible: screen.model.hasDetail
                    spacing: 16

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        SpAvatar {
                            size: 56
                            initials: screen.detail.initials || ""
                            number: screen.detail.extension || ""
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: screen.detail.name || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.colors.text
                                font.family: Theme.textFamily
                                font.pixelSize: 19
                                font.weight: Font.ExtraBold
                            }
                            Text {
                                text: screen.detail.subtitle || ""
                                textFormat: Text.PlainText
                                color: Theme.colors.text3
                                font.family: Theme.textFamily
                                font.pixelSize: 13
                            }
                        }
                        SpRoundIconButton {
                            objectName: "voicemail-restore"
                            visible: !!screen.detail.isDeleted
                            size: 40
                            iconName: "undo"
                            tooltip: "Restore voicemail"
                            onClicked: screen.model.restore()
                        }
                        SpRoundIconButton {
                            objectName: "voicemail-delete-forever"
                            visible: !!screen.detail.isDeleted
                            size: 40
                            iconName: "delete_forever"
                            tooltip: "Delete forever"
                            backgroundColor: Theme.colors.coralSoft
                            foregroundColor: Theme.colors.coral
                            onClicked: screen.model.deleteShown()
                        }
                        SpRoundIconButton {
                            objectName: "voicemail-call"
                            visible: !screen.detail.isDeleted
                            size: 40
                            iconName: "phone"
                            tooltip: screen.detail.callTooltip || ""
                            onClicked: screen.model.callShown()
                        }
                        SpRoundIconButton {
                            objectName: "voicemail-toggle-read"
                            visible: !screen.detail.isDeleted
                            size: 40
                            iconName: "check"
                            tooltip: screen.detail.readTooltip || ""
                            foregroundColor: screen.detail.isUnread ? Theme.colors.text2
                                                                    : Theme.colors.primaryDeep
                            onClicked: screen.model.toggleRead()
                        }
                        SpRoundIconButton {
                            objectName: "voicemail-delete"
                            visible: !screen.detail.isDeleted
                            size: 40
                            iconName: "delete"
                            tooltip: "Delete voicemail"
                            backgroundColor: Theme.colors.coralSoft
                            foregroundColor: Theme.colors.coral
                            onClicked: screen.model.deleteShown()
                        }
                    }
                    SpRoundIconButton {
                        objectName: "retry-voicemail"
                        visible: !!screen.detail.showRetry
                        actionable: !screen.detail.isAudioLoading
                        size: 36
                        iconName: "refresh"
                        tooltip: "Retry loading voicemail"
                        onClicked: screen.model.retry()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        SpRoundIconButton {
                            objectName: "voicemail-play"
                            size: 52
                            iconName: screen.detail.playIcon || "play_arrow"
                            tooltip: screen.detail.playTooltip || ""
                            backgroundColor: screen.detail.audioAvailable
                                             || screen.detail.isAudioLoading
                                             ? Theme.colors.primary : Theme.colors.surface3
                            foregroundColor: "white"
                            onClicked: screen.model.togglePlayback()
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Rectangle {
                                id: bar
                                objectName: "voicemail-progress"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 5
                                radius: 3
                                color: Theme.colors.surface2
                                Rectangle {
                                    width: parent.width * (screen.detail.progress || 0)
                                    height: parent.height
                                    radius: 3
                                    color: Theme.colors.primaryDeep
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -6
                                    enabled: !!screen.detail.audioAvailable
                                    onClicked: mouse => screen.model.seekTo(
                                                   (mouse.x - 6) / bar.width)
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: screen.detail.audioError || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.colors.coral
                                font.family: Theme.textFamily
                                font.pixelSize: 11
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    objectName: "voicemail-position"
                                    Layout.fillWidth: true
                                    text: screen.detail.positionText || ""
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text3
                                    font.family: Theme.monoFamily
                                    font.pixelSize: 12
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                Text {
                                    objectName: "voicemail-duration"
                                    text: screen.detail.durationText || ""
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text3
                                    font.family: Theme.monoFamily
                                    font.pixelSize: 12
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 12
                        color: Theme.colors.surface2
                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 8
                            Row {
                                spacing: 6
                                SpIcon {
                                    name: "voicemail"
                                    size: 14
                                    color: Theme.colors.text3
                                }
                                Text {
                                    text: "TRANSCRIPT"
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text3
                                    font.family: Theme.textFamily
                                    font.pixelSize: 11
                                    font.weight: Font.ExtraBold
                                    font.letterSpacing: 1.1
                                }
                            }
                            TextEdit {
                                objectName: "voicemail-transcript"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: screen.detail.transcript || ""
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: Theme.colors.text
                                font.family: Theme.textFamily
                                font.pixelSize: 14
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: !screen.detail.transcript
                                text: screen.detail.transcriptFallback || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.italic: true
                                color: screen.detail.transcriptIsError ? Theme.colors.coral
                                                                       : Theme.colors.text3
                                font.family: Theme.textFamily
                                font.pixelSize: 13
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: confirm
        objectName: "voicemail-delete-dialog"
        anchors.centerIn: parent
        modal: true
        visible: screen.model.confirmingDelete
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (screen.model.confirmingDelete) screen.model.answerDelete(false)
        padding: 24
        background: Rectangle {
            radius: 16
            color: Theme.colors.surface
        }
        contentItem: ColumnLayout {
            spacing: 14
            Text {
                text: "Delete voicemail permanently?"
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 17
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.preferredWidth: 340
                text: screen.model.confirmText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    id: cancelButton
                    objectName: "voicemail-delete-cancel"
                    text: "Cancel"
                    Accessible.name: text
                    Accessible.onPressAction: cancelButton.clicked()
                    onClicked: screen.model.answerDelete(false)
                }
                Button {
                    id: deleteButton
                    objectName: "voicemail-delete-confirm"
                    text: "Delete"
                    highlighted: true
                    Accessible.name: text
                    Accessible.onPressAction: deleteButton.clicked()
                    onClicked: screen.model.answerDelete(true)
                }
            }
        }
    }
}
