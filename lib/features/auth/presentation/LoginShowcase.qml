import QtQuick
import QtQuick.Layouts
import Nembra.Style

// The showcase beside the form on wide windows: a darkened backdrop, the headline and three
// figures.
Item {
    id: showcase
    property string headline
    property string body
    property var figures: []
    clip: true

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: "#1F7592" }
            GradientStop { position: 1; color: "#0B1418" }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(500, showcase.width - 48)
        spacing: 20
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: showcase.headline
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.signInFamily
            font.pixelSize: 32
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: showcase.body
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.85)
            font.family: Theme.signInFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 12
            Repeater {
                model: showcase.figures
                ColumnLayout {
                    id: figure
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: figure.modelData.value
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: Theme.signInFamily
                        font.pixelSize: 34
                        font.weight: Font.ExtraBold
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: figure.modelData.label
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.family: Theme.signInFamily
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
