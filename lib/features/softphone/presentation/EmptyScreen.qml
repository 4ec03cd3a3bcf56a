import QtQuick
import Nembra.Style

// A section whose screen is not built yet: its title on an empty page.
Rectangle {
    property string title
    color: Theme.colors.background
    Text {
        anchors.centerIn: parent
        text: parent.title
        textFormat: Text.PlainText
        color: Theme.colors.text3
        font: Theme.titleLarge
    }
}
