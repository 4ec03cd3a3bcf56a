import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The bar on top of every page: title, subtitle, the queue pill and the dial input.
Rectangle {
    id: header
    objectName: "desktop-page-header"
    property string title
    property string subtitle
    required property var queuePill
    property Component dialInput
    readonly property bool narrow: width < 880

    implicitHeight: Math.max(72, flow.implicitHeight + 28)
    color: Theme.colors.background

    Flow {
        id: flow
        x: 24
        y: 14
        width: header.width - 48
        spacing: 12
        Column {
            objectName: "page-title-block"
            width: header.narrow ? flow.width : flow.width - 332
            spacing: 8
            Row {
                spacing: 10
                width: parent.width
                Text {
                    id: titleText
                    objectName: "page-title"
                    text: header.title
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font: Theme.headlineMedium
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "page-subtitle"
                    anchors.baseline: titleText.baseline
                    visible: header.subtitle !== ""
                    width: Math.max(0, parent.width - titleText.width - 10)
                    text: header.subtitle
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Flow {
                width: parent.width
                spacing: 10
                visible: header.queuePill.mode !== "hidden"
                Text {
                    objectName: "queue-status-label"
                    height: 38
                    verticalAlignment: Text.AlignVCenter
                    text: header.queuePill.texts.label
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                QueueSessionPill {
                    model: header.queuePill
                }
            }
        }
        Item {
            objectName: "page-dial-input"
            width: header.narrow ? flow.width : 300
            height: dialLoader.item ? (dialLoader.item as Item).implicitHeight : 44
            Loader {
                id: dialLoader
                width: 300
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: header.dialInput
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
