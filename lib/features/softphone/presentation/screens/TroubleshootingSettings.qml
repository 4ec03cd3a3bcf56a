import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The content of the settings page's troubleshooting card: capture, the report actions, the
// status line, the notes and the recent log entries.
Rectangle {
    id: view
    objectName: "troubleshooting-settings"
    required property var model
    readonly property var texts: model.texts
    property bool logsOpen: false
    // Open log rows by their entry key, kept while the list changes.
    property var openRows: ({})

    implicitHeight: content.implicitHeight + 40
    color: Theme.colors.surface

    component BodyText: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.colors.text2
        font.family: Theme.textFamily
        font.pixelSize: 13
    }
    component ActionButton: AbstractButton {
        id: button
        property string iconName
        property bool emphasised: false
        hoverEnabled: true
        leftPadding: 12
        rightPadding: 14
        topPadding: 7
        bottomPadding: 7
        opacity: enabled ? 1 : 0.45
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: if (enabled) button.clicked()
        background: Rectangle {
            radius: 9
            color: button.emphasised ? Theme.colors.primary : Theme.colors.surface2
        }
        contentItem: Row {
            spacing: 6
            SpIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 16
                color: button.emphasised ? Theme.colors.onPrimary : Theme.colors.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.emphasised ? Theme.colors.onPrimary : Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
    // A drop-down drawn in the palette, so it follows the light and dark themes.
    component Choice: ComboBox {
        id: choice
        property string accessibleName
        implicitHeight: 32
        font.family: Theme.textFamily
        font.pixelSize: 13
        leftPadding: 10
        rightPadding: 30
        contentItem: Text {
            text: choice.displayText
            textFormat: Text.PlainText
            color: choice.enabled ? Theme.colors.text : Theme.colors.text3
            font: choice.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        indicator: SpIcon {
            x: choice.width - width - 8
            y: (choice.height - height) / 2
            name: "expand_more"
            size: 18
            color: choice.enabled ? Theme.colors.text2 : Theme.colors.text3
        }
        background: Rectangle {
            radius: 8
            color: Theme.colors.surface2
            border.color: choice.visualFocus ? Theme.colors.primary : Theme.colors.divider
        }
        delegate: ItemDelegate {
            id: option
            required property var modelData
            required property int index
            width: choice.popup.width - 8
            height: 32
            highlighted: choice.highlightedIndex === index
            contentItem: Text {
                text: choice.textRole ? option.modelData[choice.textRole] : option.modelData
                textFormat: Text.PlainText
                color: option.highlighted ? Theme.colors.primaryInk : Theme.colors.text
                font: choice.font
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 6
                color: option.highlighted ? Theme.colors.primarySoft : "transparent"
            }
        }
        popup.padding: 4
        popup.background: Rectangle {
            radius: 10
            color: Theme.colors.surface
            border.color: Theme.colors.divider
        }
        Accessible.name: accessibleName
        Accessible.onPressAction: choice.popup.open()
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12

        BodyText {
            text: view.texts.intro
        }
        Flow {
            objectName: "troubleshooting-status-lines"
            Layout.fillWidth: true
            spacing: 16
            Repeater {
                model: [["Softphone: ", view.model.softphoneState],
                        ["Registration: ", view.model.registrationState],
                        ["Transport: ", view.model.transportState],
                        ["Storage: ", view.model.storageState]]
                Row {
                    id: statusLine
                    required property var modelData
                    Accessible.role: Accessible.StaticText
                    Accessible.name: statusLine.modelData[0] + statusLine.modelData[1]
                    Text {
                        text: statusLine.modelData[0]
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                        Accessible.ignored: true
                    }
                    Text {
                        text: statusLine.modelData[1]
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: view.texts.captureSwitch
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                BodyText {
                    objectName: "troubleshooting-capture-line"
                    text: view.model.captureLine
                    font.pixelSize: 12
                    color: Theme.colors.text3
                }
            }
            Switch {
                id: captureSwitch
                objectName: "troubleshooting-capture-switch"
                checked: view.model.captureEnabled
                enabled: view.model.canChangeCapture
                Accessible.name: view.texts.captureSwitch
                // toggle() alone does not emit toggled(), which tells the model; a click does
                // both.
                Accessible.onPressAction: {
                    if (captureSwitch.enabled) {
                        captureSwitch.toggle()
                        captureSwitch.toggled()
                    }
                }
                onToggled: view.model.setCaptureEnabled(checked)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: view.texts.captureLevel
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 13
            }
            Choice {
                objectName: "troubleshooting-capture-level"
                accessibleName: view.texts.captureLevel
                model: view.model.levels
                currentIndex: view.model.levels.indexOf(view.model.verbosity)
                enabled: view.model.canChangeCapture
                onActivated: index => view.model.setCaptureLevel(view.model.levels[index])
            }
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "troubleshooting-refresh"
                text: view.texts.refresh
                iconName: "refresh"
                enabled: view.model.canRefresh
                onClicked: view.model.refreshAccount()
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            ActionButton {
                objectName: "troubleshooting-copy"
                text: view.texts.copy
                iconName: "content_copy"
                enabled: !view.model.busy
                onClicked: view.model.copyDiagnostics()
            }
            ActionButton {
                objectName: "troubleshooting-save"
                text: view.texts.save
                iconName: "download"
                emphasised: true
                enabled: !view.model.busy
                onClicked: view.model.saveLogs()
            }
            ActionButton {
                objectName: "troubleshooting-clear"
                text: view.texts.clear
                iconName: "delete"
                enabled: !view.model.busy
                onClicked: view.model.clearLogs()
            }
        }
        BodyText {
            objectName: "troubleshooting-status"
            visible: text !== ""
            text: view.model.status
            color: Theme.colors.primaryDeep
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BodyText {
            text: view.texts.note
            font.pixelSize: 12
            color: Theme.colors.text3
        }
        BodyText {
            visible: text !== ""
            text: view.model.droppedLine
            font.pixelSize: 12
            color: Theme.colors.yellowInk
        }
        BodyText {
            visible: text !== ""
            text: view.model.evictionLine
            font.pixelSize: 12
            color: Theme.colors.text3
        }

        AbstractButton {
            id: logsHeader
            objectName: "troubleshooting-logs-toggle"
            Layout.fillWidth: true
            onClicked: view.logsOpen = !view.logsOpen
            Accessible.role: Accessible.Button
            Accessible.name: view.model.logsTitle
            Accessible.onPressAction: logsHeader.clicked()
            contentItem: RowLayout {
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        text: view.model.logsTitle
                        textFormat: Text.PlainText
                        color: Theme.colors.text
                        font.family: Theme.textFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                    Text {
                        text: view.texts.logsSubtitle
                        textFormat: Text.PlainText
                        color: Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                    }
                }
                SpIcon {
                    name: view.logsOpen ? "expand_less" : "expand_more"
                    size: 20
                    color: Theme.colors.text2
                }
            }
            background: Item {}
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: view.logsOpen
            spacing: 8
            Flow {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: search
                    objectName: "troubleshooting-search"
                    width: 260
                    placeholderText: view.texts.search
                    text: view.model.search
                    leftPadding: 30
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    color: Theme.colors.text
                    placeholderTextColor: Theme.colors.text3
                    selectionColor: Theme.colors.primarySoft
                    selectedTextColor: Theme.colors.text
                    background: Rectangle {
                        implicitHeight: 32
                        radius: 8
                        color: Theme.colors.surface2
                        border.color: search.activeFocus ? Theme.colors.primary : Theme.colors.divider
                    }
                    Accessible.name: view.texts.search
                    onTextEdited: view.model.search = text
                    SpIcon {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 16
                        color: Theme.colors.text3
                    }
                }
                Choice {
                    objectName: "troubleshooting-source-filter"
                    accessibleName: "Log source"
                    width: 160
                    model: view.model.sourceOptions
                    textRole: "label"
                    valueRole: "value"
                    Component.onCompleted: currentIndex = indexOfValue(view.model.sourceFilter)
                    onActivated: view.model.setSourceFilter(currentValue)
                }
                Choice {
                    objectName: "troubleshooting-level-filter"
                    accessibleName: "Log level"
                    width: 170
                    model: view.model.levelOptions
                    textRole: "label"
                    valueRole: "value"
                    Component.onCompleted: currentIndex = indexOfValue(view.model.levelFilter)
                    onActivated: view.model.setLevelFilter(currentValue)
                }
            }
            Text {
                objectName: "troubleshooting-count"
                text: view.model.countLine
                textFormat: Text.PlainText
                color: Theme.colors.text3
                font.family: Theme.textFamily
                font.pixelSize: 12
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                radius: 10
                color: Theme.colors.surface2
                Text {
                    anchors.centerIn: parent
                    visible: logList.count === 0
                    text: view.texts.noLogs
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                }
                ListView {
                    id: logList
                    objectName: "troubleshooting-log-list"
                    anchors.fill: parent
                    anchors.margins: 6
                    clip: true
                    model: view.model.entries
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: AbstractButton {
                        id: logRow
                        required property string entryKey
                        required property string title
                        required property string tone
                        required property string message
                        required property string fullText
                        readonly property bool open: !!view.openRows[entryKey]
                        objectName: "log-row-" + entryKey
                        width: logList.width
                        padding: 6
                        onClicked: {
                            const rows = Object.assign({}, view.openRows)
                            rows[entryKey] = !open
                            view.openRows = rows
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        Accessible.onPressAction: logRow.clicked()
                        background: Rectangle {
                            color: logRow.hovered ? Theme.colors.surface3 : "transparent"
                            radius: 6
                        }
                        contentItem: Column {
                            spacing: 2
                            Text {
                                width: parent.width
                                text: logRow.title
                                textFormat: Text.PlainText
                                color: logRow.tone === "error" ? Theme.colors.coral
                                     : logRow.tone === "warning" ? Theme.colors.yellow
                                     : Theme.colors.text2
                                font.family: Theme.textFamily
                                font.pixelSize: 10
                                font.weight: Font.Bold
                            }
                            Text {
                                width: parent.width
                                visible: !logRow.open
                                text: logRow.message
                                textFormat: Text.PlainText
                                color: Theme.colors.text
                                font.family: Theme.monoFamily
                                font.pixelSize: 12
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            TextEdit {
                                width: parent.width
                                visible: logRow.open
                                text: logRow.fullText
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                color: Theme.colors.text
                                font.family: Theme.monoFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
