import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The queue agent's pill: indicator, session clock and the session commands.
Item {
    id: pill
    objectName: "queue-session-pill"
    required property var model

    implicitWidth: model.mode === "pill" ? Math.min(420, box.implicitWidth)
                                         : Math.min(420, checking.implicitWidth)
    implicitHeight: 38
    visible: model.mode !== "hidden"

    Text {
        id: checking
        objectName: "queue-checking"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 420)
        visible: pill.model.mode === "checking"
        text: pill.model.checkingText
        textFormat: Text.PlainText
        color: Theme.colors.text3
        font.family: Theme.textFamily
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle {
        id: box
        visible: pill.model.mode === "pill"
        implicitWidth: row.implicitWidth + 16
        height: 38
        radius: 19
        color: Theme.colors.surface2
        border.color: Theme.colors.divider
        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 8
            Item {
                id: indicator
                objectName: "queue-indicator"
                implicitWidth: 12
                implicitHeight: 12
                HoverHandler {
                    id: indicatorHover
                }
                BusyIndicator {
                    anchors.fill: parent
                    visible: pill.model.indicator === "spinner"
                    running: visible
                }
                SpIcon {
                    anchors.centerIn: parent
                    visible: pill.model.indicator === "error" || pill.model.indicator === "sync"
                    name: pill.model.indicator === "error" ? "error_outline" : "sync"
                    size: 12
                    color: pill.model.indicatorColor
                }
                Rectangle {
                    anchors.fill: parent
                    visible: pill.model.indicator === "dot"
                    radius: 6
                    color: pill.model.indicatorColor
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: pill.model.statusText
                SpToolTip {
                    text: pill.model.statusText
                    visible: indicatorHover.hovered
                }
            }
            Text {
                objectName: "queue-elapsed"
                text: pill.model.elapsed
                textFormat: Text.PlainText
                color: pill.model.elapsedColor
                font: Theme.mono(12, 600)
                Accessible.name: pill.model.texts.elapsedLabel
                Accessible.description: text
            }
            Text {
                visible: pill.model.showOnCallLabel
                text: pill.model.texts.onCall
                textFormat: Text.PlainText
                color: Theme.colors.primary
                font.family: Theme.textFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
            }
            Repeater {
                model: pill.model.buttons
                AbstractButton {
                    id: button
                    required property var modelData
                    objectName: "queue-" + modelData.key
                    implicitWidth: modelData.width
                    implicitHeight: 28
                    enabled: modelData.enabled
                    text: modelData.label
                    background: Rectangle {
                        radius: 14
                        color: button.modelData.background
                    }
                    contentItem: Text {
                        text: button.text
                        textFormat: Text.PlainText
                        color: button.modelData.foreground
                        opacity: button.enabled ? 1 : 0.7
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.textFamily
                        font.pixelSize: 11
                        font.weight: Font.ExtraBold
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                    }
                    onClicked: pill.model.act(modelData.key)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected
                    // A button completed while a screen reader listens resets its accessible check
                    // state to its own (not checkable, unchecked); bind it again.
                    Component.onCompleted: {
                        Accessible.checkable = true
                        Accessible.checked = Qt.binding(() => modelData.selected)
                    }
                    Accessible.onPressAction: if (enabled) button.clicked()
                }
            }
        }
    }
}
