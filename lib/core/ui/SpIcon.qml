import QtQuick
import Nembra.Style

// A Material icon by name.
Text {
    property string name
    property real size: 16

    text: Theme.icon(name)
    textFormat: Text.PlainText
    font.family: Theme.iconFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
