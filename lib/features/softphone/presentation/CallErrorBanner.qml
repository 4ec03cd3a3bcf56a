import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The call error: 360 wide, an error icon and at most three lines, in the error colour.
Rectangle {
    id: banner
    property string message

    width: 360
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.colors.surface
    border.color: Theme.colors.coral
    border.width: 1
    // Changing the accessible name lets screen readers hear a new error.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        SpIcon {
            Layout.alignment: Qt.AlignTop
            name: "error_outline"
            size: 18
            color: Theme.colors.coral
        }
        Text {
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            color: Theme.colors.text
            font.family: Theme.textFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}
