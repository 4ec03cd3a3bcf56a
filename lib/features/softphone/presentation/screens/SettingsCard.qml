import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// A raised card of the settings page: an optional icon and the title, then its content.
Item {
    id: card
    property string title
    property string icon
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 36

    SpShadow {
        anchors.fill: parent
        radius: 16
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.colors.surface
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12
        RowLayout {
            spacing: 8
            SpIcon {
                visible: card.icon !== ""
                name: card.icon
                size: 18
                color: Theme.colors.primaryDeep
            }
            Text {
                text: card.title
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
