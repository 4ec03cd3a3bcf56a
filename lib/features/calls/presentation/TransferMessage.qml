import QtQuick
import Nembra.Style

// A note in the transfer picker; red for an error.
Rectangle {
    id: note
    property string message
    property bool isError: false

    implicitHeight: text.implicitHeight + 16
    radius: 10
    color: isError ? Theme.colors.coralSoft : Theme.colors.surface2
    Text {
        id: text
        x: 10
        y: 8
        width: note.width - 20
        wrapMode: Text.Wrap
        text: note.message
        textFormat: Text.PlainText
        color: note.isError ? Theme.colors.coralInk : Theme.colors.text2
        font.family: Theme.textFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: note.message
    }
}
