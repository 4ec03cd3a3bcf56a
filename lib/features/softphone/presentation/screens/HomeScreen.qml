import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The home section: the in-call workspace while the current call is connected, else the call
// log beside the dialer in the call layout. Both faces come and go with a 340 ms slide and fade.
Item {
    id: home
    objectName: "home"
    required property var model
    // The idle dialer and the in-call workspace, built by the shell.
    property Component dialer
    property Component inCallWorkspace

    readonly property int faceDuration: Theme.reducedMotion ? 0 : 340

    Loader {
        id: idleFace
        anchors.fill: parent
        active: !home.model.inCall || opacity > 0
        opacity: home.model.inCall ? 0 : 1
        transform: Translate { y: (1 - idleFace.opacity) * idleFace.height * 0.015 }
        Behavior on opacity {
            NumberAnimation {
                duration: home.faceDuration
                easing.type: home.model.inCall ? Easing.InCubic : Easing.OutCubic
            }
        }
        sourceComponent: idleComponent
    }
    Loader {
        id: callFace
        objectName: "home-in-call-face"
        anchors.fill: parent
        // The idle face's margins: without them the dial column runs to the window's edge.
        anchors.margins: 20
        active: home.model.inCall || opacity > 0
        opacity: home.model.inCall ? 1 : 0
        transform: Translate { y: (1 - callFace.opacity) * callFace.height * 0.015 }
        Behavior on opacity {
            NumberAnimation {
                duration: home.faceDuration
                easing.type: home.model.inCall ? Easing.OutCubic : Easing.InCubic
            }
        }
        sourceComponent: home.inCallWorkspace
    }

    Component {
        id: idleComponent
        DesktopCallLayout {
            objectName: "idle-call-workspace"
            anchors.fill: parent
            anchors.margins: 20
            content: callLogComponent
            dialer: home.dialer
        }
    }

    Component {
        id: callLogComponent
        Rectangle {
            id: log
            objectName: "call-log"
            // Set by the call layout: below 880 px the log takes only its rows' height and the
            // whole page scrolls.
            property bool compact: false
            readonly property bool embedded: compact
            readonly property var calls: home.model.callLog
            readonly property real share: (width - 32 - 3 * 12 - 12 - 34) / 41

            implicitHeight: logColumn.implicitHeight + 24
            radius: 16
            color: Theme.colors.surface
            border.color: Theme.colors.divider
            border.width: 1

            ColumnLayout {
                id: logColumn
                anchors.fill: parent
                anchors.margins: 16
                anchors.topMargin: 14
                anchors.bottomMargin: 10
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 10
                    Text {
                        Layout.fillWidth: true
                        text: "CALL LOG"
                        textFormat: Text.PlainText
                        color: Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 11
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 1.2
                    }
                    SpSegmentedControl {
                        objectName: "call-log-filter"
                        compact: true
                        items: log.calls.filterSegments
                        selected: log.calls.filter
                        onSegmentSelected: value => home.model.selectFilter(value)
                    }
                }

                Item {
                    objectName: "call-log-header"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Repeater {
                            model: [["Contact", 16], ["Time", 10], ["Duration", 7], ["Type", 8]]
                            Text {
                                required property var modelData
                                width: log.share * modelData[1]
                                text: modelData[0]
                                textFormat: Text.PlainText
                                color: Theme.colors.text3
                                font.family: Theme.textFamily
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.colors.divider
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 100
                    // Takes the rows' place, so the header and the footer keep to the edges.
                    Layout.fillHeight: !log.embedded
                    visible: log.calls.empty
                    Text {
                        objectName: "call-log-empty"
                        anchors.centerIn: parent
                        text: "No calls"
                        textFormat: Text.PlainText
                        color: Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 13
                    }
                }

                ListView {
                    id: rows
                    objectName: "call-log-rows"
                    Layout.fillWidth: true
                    Layout.fillHeight: !log.embedded
                    Layout.preferredHeight: log.embedded ? count * 61 : -1
                    visible: !log.calls.empty
                    interactive: !log.embedded
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: log.calls
                    delegate: Item {
                        id: row
                        required property int index
                        required property string callId
                        required property string name
                        required property string extension
                        required property string initials
                        required property string when
                        required property string duration
                        required property bool hasDuration
                        required property string typeLabel
                        required property color typeColor
                        required property string callTooltip
                        objectName: "call-log-row-" + callId
                        width: rows.width
                        height: 61

                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            Row {
                                width: log.share * 16
                                spacing: 10
                                SpAvatar {
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 36
                                    initials: row.initials
                                    number: row.extension
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 46
                                    Text {
                                        width: parent.width
                                        text: row.name
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text
                                        font.family: Theme.textFamily
                                        font.pixelSize: 14
                                        font.weight: Font.Bold
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Text {
                                        width: parent.width
                                        text: row.extension
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text3
                                        font.family: Theme.monoFamily
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: log.share * 10
                                text: row.when
                                textFormat: Text.PlainText
                                color: Theme.colors.text2
                                font.family: Theme.textFamily
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: log.share * 7
                                text: row.duration
                                textFormat: Text.PlainText
                                color: row.hasDuration ? Theme.colors.text2 : Theme.colors.text3
                                font.family: Theme.monoFamily
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                            Item {
                                anchors.verticalCenter: parent.verticalCenter
                                width: log.share * 8
                                height: pill.height
                                Rectangle {
                                    id: pill
                                    width: Math.min(parent.width, pillText.implicitWidth + 18)
                                    height: pillText.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(row.typeColor.r, row.typeColor.g,
                                                   row.typeColor.b, 0.12)
                                    border.color: Qt.rgba(row.typeColor.r, row.typeColor.g,
                                                          row.typeColor.b, 0.33)
                                    border.width: 1
                                    Text {
                                        id: pillText
                                        anchors.centerIn: parent
                                        width: Math.min(implicitWidth, pill.parent.width - 18)
                                        text: row.typeLabel
                                        textFormat: Text.PlainText
                                        color: row.typeColor
                                        font.family: Theme.textFamily
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                        SpRoundIconButton {
                            objectName: "call-log-call-" + row.callId
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            size: 34
                            iconName: "phone"
                            tooltip: row.callTooltip
                            onClicked: home.model.callRow(row.index)
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Theme.colors.divider
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.colors.divider
                }
                RowLayout {
                    objectName: "call-log-footer"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 8
                    Text {
                        objectName: "call-log-range"
                        text: log.calls.rangeText
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                    }
                    Item { Layout.preferredWidth: 8 }
                    Text {
                        text: "Show:"
                        textFormat: Text.PlainText
                        color: Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                    }
                    AbstractButton {
                        id: sizeButton
                        objectName: "call-log-page-size"
                        hoverEnabled: true
                        leftPadding: 8
                        rightPadding: 4
                        topPadding: 3
                        bottomPadding: 3
                        onClicked: sizeMenu.open()
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: "Calls per page"
                        Accessible.onPressAction: sizeButton.clicked()
                        background: Rectangle {
                            radius: 7
                            color: Theme.colors.surface2
                        }
                        contentItem: Row {
                            spacing: 2
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(log.calls.pageSize)
                                textFormat: Text.PlainText
                                color: Theme.colors.text
                                font.family: Theme.textFamily
                                font.pixelSize: 12
                                font.weight: Font.Bold
                            }
                            SpIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow_drop_down"
                                size: 16
                                color: Theme.colors.text2
                            }
                        }
                        SpToolTip {
                            text: "Calls per page"
                            visible: sizeButton.hovered
                        }
                        DesktopMenu {
                            id: sizeMenu
                            y: -implicitHeight - 4
                            contentItem: Column {
                                Repeater {
                                    model: log.calls.pageSizes
                                    DesktopMenuItem {
                                        id: sizeItem
                                        required property int modelData
                                        objectName: "call-log-page-size-" + modelData
                                        implicitWidth: 90
                                        text: String(modelData)
                                        selected: modelData === log.calls.pageSize
                                        onClicked: {
                                            sizeMenu.close()
                                            log.calls.setPageSize(modelData)
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        text: "per page"
                        textFormat: Text.PlainText
                        color: Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                    }
                    Item { Layout.fillWidth: true }
                    SpRoundIconButton {
                        objectName: "call-log-previous-page"
                        size: 28
                        iconName: "chevron_left"
                        tooltip: "Previous page"
                        actionable: log.calls.canShowPrevious
                        opacity: actionable ? 1 : 0.35
                        backgroundColor: "transparent"
                        foregroundColor: Theme.colors.text2
                        onClicked: log.calls.showPreviousPage()
                    }
                    Rectangle {
                        objectName: "call-log-page-number"
                        Layout.preferredWidth: Math.max(26, pageText.implicitWidth + 12)
                        Layout.preferredHeight: 26
                        radius: 7
                        color: Theme.colors.primary
                        Text {
                            id: pageText
                            anchors.centerIn: parent
                            text: String(log.calls.pageIndex + 1)
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.textFamily
                            font.pixelSize: 12
                            font.weight: Font.Bold
                        }
                    }
                    SpRoundIconButton {
                        objectName: "call-log-next-page"
                        size: 28
                        iconName: "chevron_right"
                        tooltip: "Next page"
                        actionable: log.calls.canShowNext
                        opacity: actionable ? 1 : 0.35
                        backgroundColor: "transparent"
                        foregroundColor: Theme.colors.text2
                        onClicked: log.calls.showNextPage()
                    }
                }
            }
        }
    }
}
