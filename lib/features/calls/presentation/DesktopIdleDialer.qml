import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// The "Dial a name or number" field with its matches: a pill in the page header whose list
// drops below it, or (`keypad`) the dial pad's header with the list over the pad.
Item {
    id: idle
    required property var model
    property var callView: null
    property real windowHeight: 910
    readonly property bool keypad: model.keyPrefix === "home"
    property var fieldItem: null

    implicitWidth: keypad ? pad.implicitWidth : 300
    implicitHeight: keypad ? pad.implicitHeight : 38

    // The model owns the text and the cursor: the field binds the text and is told where its
    // cursor goes, and it reports every edit and every move of its selection.
    Connections {
        target: idle.model
        function onFocusRequested() { if (idle.fieldItem) idle.fieldItem.forceActiveFocus() }
        function onFocusReleased() { if (idle.fieldItem) idle.fieldItem.focus = false }
        function onCursorPlaced(start, end) { if (idle.fieldItem) idle.fieldItem.select(start, end) }
    }

    // The field, the pad and the match list are one group: a press anywhere else in the window
    // closes the list and takes the focus from the field. The press goes on to what lies under it.
    MouseArea {
        parent: idle.Window.contentItem
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        z: 1000
        enabled: idle.model.resultsShown || (idle.fieldItem !== null && idle.fieldItem.activeFocus)
        onPressed: (mouse) => {
            mouse.accepted = false
            const within = (item) => item.contains(mapToItem(item, mouse.x, mouse.y))
            const inGroup = (idle.fieldItem !== null && within(idle.fieldItem))
                          || (pad.active && within(pad)) || (panel.visible && within(panel))
            if (!inGroup)
                idle.model.tapOutside()
        }
    }

    Component {
        id: fieldComponent
        TextField {
            id: input
            objectName: idle.model.keyPrefix + "-dial-input"
            placeholderText: "Dial a name or number"
            enabled: idle.model.fieldEnabled
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            EnterKey.type: Qt.EnterKeyGo
            // A pad key pressed while a range is selected replaces it.
            persistentSelection: true
            text: idle.model.text
            color: Theme.colors.text
            placeholderTextColor: Theme.colors.text3
            horizontalAlignment: idle.keypad ? TextInput.AlignHCenter : TextInput.AlignLeft
            font.family: idle.keypad ? Theme.monoFamily : Theme.textFamily
            font.pixelSize: idle.keypad ? 24 : 13
            leftPadding: idle.keypad ? 8 : 36
            rightPadding: idle.keypad ? 8 : 36
            background: Rectangle {
                radius: idle.keypad ? 0 : height / 2
                color: idle.keypad ? "transparent" : Theme.colors.surface2
                SpIcon {
                    visible: !idle.keypad
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    color: Theme.colors.text3
                }
            }
            // An edit leaves no selection, and only the cursor is up to date while it is reported.
            onTextEdited: idle.model.edit(text, cursorPosition, cursorPosition, preeditText !== "")
            onSelectionStartChanged: idle.model.setSelection(selectionStart, selectionEnd)
            onSelectionEndChanged: idle.model.setSelection(selectionStart, selectionEnd)
            onCursorPositionChanged: idle.model.setSelection(selectionStart, selectionEnd)
            onPressed: idle.model.tapField()
            onAccepted: idle.model.submit()
            Keys.onUpPressed: (event) => idle.moveSelection(-1)
            Keys.onDownPressed: (event) => idle.moveSelection(1)
            Keys.onEscapePressed: idle.model.escape()
            Component.onCompleted: idle.fieldItem = input

            SpRoundIconButton {
                objectName: "header-dial-clear"
                visible: !idle.keypad && input.text !== ""
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                size: 26
                iconName: "close"
                tooltip: "Clear dial search"
                actionable: idle.model.fieldEnabled
                backgroundColor: "transparent"
                foregroundColor: Theme.colors.text3
                onClicked: idle.model.clear()
            }
            Accessible.name: "Dial a name or number"
        }
    }
    Loader {
        objectName: "header-dial-field"
        active: !idle.keypad
        width: 300
        height: 38
        sourceComponent: fieldComponent
    }
    Loader {
        id: pad
        active: idle.keypad && idle.callView !== null
        width: parent.width
        sourceComponent: DesktopDialPad {
            callView: idle.callView
            dialer: idle.model
            idleHeader: fieldComponent
            windowHeight: idle.windowHeight
        }
    }

    function moveSelection(step) {
        const index = model.moveSelection(step)
        if (index >= 0)
            list.contentY = model.scrollToRow(index, list.contentY, list.height)
    }

    Rectangle {
        id: panel
        objectName: idle.model.keyPrefix + "-contact-results"
        visible: idle.model.resultsShown
        z: 10
        x: 0
        y: idle.keypad ? 78 : 46
        width: idle.keypad ? idle.width : 300
        height: panelColumn.implicitHeight + 16
        radius: 14
        color: Theme.colors.surface
        border.color: Theme.colors.divider

        Column {
            id: panelColumn
            x: 8
            y: 8
            width: panel.width - 16
            spacing: 6
            Text {
                x: 6
                text: idle.model.heading
                textFormat: Text.PlainText
                color: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 10
                font.weight: Font.Bold
            }
            Text {
                x: 6
                visible: idle.model.cloudLoading
                text: "Searching cloud contacts…"
                textFormat: Text.PlainText
                color: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 12
            }
            Row {
                x: 6
                visible: idle.model.cloudError !== ""
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: idle.model.cloudError
                    textFormat: Text.PlainText
                    color: Theme.colors.coralInk
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                }
                CallPillButton {
                    objectName: idle.model.keyPrefix + "-cloud-retry"
                    implicitHeight: 28
                    label: "Retry"
                    iconName: "refresh"
                    onClicked: idle.model.retryCloud()
                }
            }
            Text {
                x: 6
                visible: idle.model.noMatches
                text: "No matching contacts"
                textFormat: Text.PlainText
                color: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 12
            }
            ListView {
                id: list
                objectName: idle.model.keyPrefix + "-contact-result-list"
                visible: count > 0
                width: parent.width
                height: idle.model.listHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: idle.model.matches
                ScrollBar.vertical: ScrollBar {
                    policy: idle.model.scrollBarShown ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    objectName: idle.model.keyPrefix + "-contact-" + modelData.id
                    width: list.width
                    height: 56
                    enabled: modelData.dialable
                    onClicked: idle.model.callMatch(modelData.id)
                    background: Rectangle {
                        radius: 10
                        color: row.modelData.selected ? Theme.colors.primarySoft
                             : row.hovered ? Theme.colors.surface2 : "transparent"
                    }
                    contentItem: Row {
                        leftPadding: 6
                        spacing: 10
                        Item {
                            width: 30
                            height: 56
                            SpIcon {
                                anchors.centerIn: parent
                                visible: row.modelData.isHistory
                                name: "history"
                                size: 20
                                color: Theme.colors.text3
                            }
                            SpAvatar {
                                anchors.centerIn: parent
                                visible: !row.modelData.isHistory
                                size: 30
                                initials: row.modelData.initials
                                avatarReference: row.modelData.avatar
                                number: row.modelData.dialable ? row.modelData.number : ""
                            }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: row.width - 86
                            Row {
                                spacing: 4
                                SpIcon {
                                    objectName: "dialer-cloud-mark"
                                    visible: row.modelData.isCloud
                                    name: "cloud"
                                    size: 12
                                    color: Theme.colors.text3
                                    HoverHandler {
                                        id: cloudHover
                                    }
                                    SpToolTip {
                                        text: "Cloud contact"
                                        visible: cloudHover.hovered
                                    }
                                }
                                Text {
                                    width: row.width - 110
                                    elide: Text.ElideRight
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    color: Theme.colors.text
                                    font.family: Theme.textFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                            }
                            Text {
                                text: row.modelData.number
                                textFormat: Text.PlainText
                                color: Theme.colors.text2
                                font.family: row.modelData.dialable ? Theme.monoFamily
                                                                    : Theme.textFamily
                                font.pixelSize: 11
                            }
                            Text {
                                visible: text !== ""
                                width: parent.width
                                elide: Text.ElideRight
                                text: row.modelData.details
                                textFormat: Text.PlainText
                                color: Theme.colors.text3
                                font.family: Theme.textFamily
                                font.pixelSize: 10
                            }
                        }
                        SpIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.modelData.dialable
                            name: "phone"
                            color: Theme.colors.green
                        }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.selected: modelData.selected
                    Accessible.onPressAction: if (enabled) row.clicked()
                }
            }
            CallPillButton {
                objectName: idle.model.keyPrefix + "-view-cloud-matches"
                visible: idle.model.viewAllShown
                implicitHeight: 30
                label: "View all cloud matches"
                iconName: "open_in_new"
                onClicked: idle.model.viewCloudMatches()
            }
        }
    }
}
