import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The settings section: account, appearance, status, calling, audio and support cards over the
// troubleshooting card and the version footer, with the confirmation toast and the takeover
// question.
Rectangle {
    id: screen
    objectName: "settings"
    required property var model
    // The "Profile photo" card's panel and the "Troubleshooting" card's content.
    property Component profilePhoto
    property Component troubleshooting

    readonly property real contentWidth: model.contentWidth(width - 48)
    readonly property real columnWidth: model.columnWidth(width - 48)
    color: Theme.colors.background

    Connections {
        target: screen.model
        function onErrorShown(text) { snackBar.show(text) }
    }

    Flickable {
        id: page
        anchors.fill: parent
        contentWidth: width
        contentHeight: flow.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Flow {
            id: flow
            x: (page.width - screen.contentWidth) / 2
            y: 24
            width: screen.contentWidth
            spacing: 16

            ColumnLayout {
                objectName: "settings-left-column"
                width: screen.columnWidth
                spacing: 16
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.profilePhoto
                    icon: "account_circle"
                    Loader {
                        Layout.fillWidth: true
                        active: screen.profilePhoto !== null
                        visible: active
                        sourceComponent: screen.profilePhoto
                    }
                    SpAvatar {
                        visible: screen.profilePhoto === null
                        size: 64
                        initials: screen.model.initials
                    }
                }
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.appearance
                    icon: "palette"
                    SpSegmentedControl {
                        objectName: "settings-appearance"
                        selected: screen.model.appearance
                        items: [
                            { value: "auto", label: screen.model.texts.auto, icon: "brightness_auto" },
                            { value: "light", label: screen.model.texts.light, icon: "light_mode" },
                            { value: "dark", label: screen.model.texts.dark, icon: "dark_mode" }
                        ]
                        onSegmentSelected: value => screen.model.selectAppearance(value)
                    }
                }
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.status
                    Repeater {
                        model: [
                            { key: "available", dnd: false, color: Theme.colors.green },
                            { key: "dnd", dnd: true, color: Theme.colors.coral }
                        ]
                        AbstractButton {
                            id: statusRow
                            required property var modelData
                            required property int index
                            readonly property bool selected: screen.model.dndEnabled === modelData.dnd
                            objectName: "settings-status-" + modelData.key
                            Layout.fillWidth: true
                            implicitHeight: 48
                            text: screen.model.texts[modelData.key]
                            onClicked: screen.model.selectDnd(modelData.dnd)
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            Accessible.checkable: true
                            Accessible.checked: selected
                            // A button completed while a screen reader listens resets its accessible check
                            // state to its own (not checkable, unchecked); bind it again.
                            Component.onCompleted: {
                                Accessible.checkable = true
                                Accessible.checked = Qt.binding(() => selected)
                            }
                            Accessible.onPressAction: statusRow.clicked()
                            background: Rectangle {
                                color: "transparent"
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    visible: statusRow.index === 0
                                    color: Theme.colors.divider
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 10
                                Rectangle {
                                    implicitWidth: 8
                                    implicitHeight: 8
                                    radius: 4
                                    color: statusRow.modelData.color
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: statusRow.text
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text
                                    font.family: Theme.textFamily
                                    font.pixelSize: 14
                                    font.weight: statusRow.selected ? Font.Bold : Font.Normal
                                }
                                SpIcon {
                                    visible: statusRow.selected
                                    name: "check"
                                    size: 18
                                    color: Theme.colors.primaryDeep
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "settings-right-column"
                width: screen.columnWidth
                spacing: 16
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.calling
                    SettingsPickerRow {
                        Layout.fillWidth: true
                        picker: screen.model.devicePicker
                        onToggled: screen.model.togglePicker("device")
                        onChosen: optionId => screen.model.choose("device", optionId)
                    }
                    SettingsPickerRow {
                        Layout.fillWidth: true
                        picker: screen.model.callerIdPicker
                        last: true
                        onToggled: screen.model.togglePicker("callerId")
                        onChosen: optionId => screen.model.choose("callerId", optionId)
                    }
                }
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.audio
                    SettingsPickerRow {
                        Layout.fillWidth: true
                        picker: screen.model.speakerPicker
                        onToggled: screen.model.togglePicker("speaker")
                        onChosen: optionId => screen.model.choose("speaker", optionId)
                        extra: Component {
                            RowLayout {
                                spacing: 10
                                SettingsPillButton {
                                    objectName: "settings-speaker-test"
                                    text: screen.model.isTestingSpeaker
                                          ? screen.model.texts.stopSpeakerTest
                                          : screen.model.texts.testSpeaker
                                    stopping: screen.model.isTestingSpeaker
                                    onClicked: screen.model.testSpeaker()
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: screen.model.texts.speakerCaption
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text2
                                    font.family: Theme.textFamily
                                    font.pixelSize: 11
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                    SettingsPickerRow {
                        Layout.fillWidth: true
                        picker: screen.model.microphonePicker
                        last: true
                        onToggled: screen.model.togglePicker("microphone")
                        onChosen: optionId => screen.model.choose("microphone", optionId)
                        extra: Component {
                            RowLayout {
                                spacing: 12
                                SettingsPillButton {
                                    objectName: "settings-microphone-test"
                                    text: screen.model.isTestingMicrophone
                                          ? screen.model.texts.stopTest
                                          : screen.model.texts.testMic
                                    stopping: screen.model.isTestingMicrophone
                                    onClicked: screen.model.toggleMicrophoneTest()
                                }
                                Row {
                                    objectName: "settings-microphone-meter"
                                    spacing: 3
                                    Repeater {
                                        model: screen.model.meterBars
                                        Rectangle {
                                            required property string modelData
                                            width: 6
                                            height: 18
                                            radius: 2
                                            color: modelData === "" ? Theme.colors.background
                                                                    : Theme.colors[modelData]
                                            Behavior on color {
                                                ColorAnimation { duration: Theme.reducedMotion ? 0 : 100 }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                SettingsCard {
                    Layout.fillWidth: true
                    title: screen.model.texts.support
                    // One row each, so that a change of their values keeps the rows.
                    Repeater {
                        model: 5
                        SettingsSupportRow {
                            required property int index
                            Layout.fillWidth: true
                            row: screen.model.supportRows[index]
                            busy: row.key === "cached-data" && screen.model.synchronizing
                            hasDivider: index < 4
                            onPressed: row.key === "sign-out" ? screen.model.signOut()
                                                              : screen.model.refreshAccountData()
                        }
                    }
                }
            }

            SettingsCard {
                objectName: "settings-troubleshooting"
                width: screen.contentWidth
                title: screen.model.texts.troubleshooting
                icon: "build"
                Loader {
                    Layout.fillWidth: true
                    active: screen.troubleshooting !== null
                    sourceComponent: screen.troubleshooting
                }
            }
            Text {
                objectName: "settings-app-version"
                width: screen.contentWidth
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.versionText
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 11
            }
        }
    }

    Item {
        objectName: "settings-toast"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: toast.implicitWidth
        height: toast.implicitHeight
        enabled: false
        opacity: screen.model.toastMessage !== "" ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: Theme.reducedMotion ? 0 : 220 }
        }
        Rectangle {
            id: toast
            implicitWidth: toastRow.implicitWidth + 28
            implicitHeight: toastRow.implicitHeight + 20
            radius: 12
            color: Theme.colors.surface
            border.width: 1
            border.color: Theme.colors.divider
            RowLayout {
                id: toastRow
                anchors.centerIn: parent
                spacing: 8
                SpIcon {
                    name: "check_circle"
                    size: 18
                    color: Theme.colors.green
                }
                Text {
                    text: screen.model.toastMessage
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
            }
        }
    }

    Popup {
        id: takeover
        objectName: "settings-takeover-dialog"
        anchors.centerIn: parent
        width: 420
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: screen.model.takeoverTitle !== ""
        padding: 22
        background: Rectangle {
            radius: 16
            color: Theme.colors.surface
        }
        contentItem: ColumnLayout {
            spacing: 14
            Text {
                Layout.fillWidth: true
                text: screen.model.takeoverTitle
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 17
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: screen.model.texts.takeoverText
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 10
                SettingsPillButton {
                    objectName: "settings-takeover-cancel"
                    text: screen.model.texts.cancel
                    stopping: true
                    onClicked: screen.model.answerTakeover(false)
                }
                SettingsPillButton {
                    objectName: "settings-takeover-confirm"
                    text: screen.model.texts.useHere
                    onClicked: screen.model.answerTakeover(true)
                }
            }
        }
    }

    SpSnackBar {
        id: snackBar
    }
}
