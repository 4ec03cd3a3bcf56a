import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The application's tool tip: shown after the pointer rests 500 ms.
ToolTip {
    id: tip
    delay: Theme.tooltipDelay
    padding: 6
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        color: Theme.colors.text
        font.family: Theme.textFamily
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 8
        color: Theme.colors.surface3
    }
}
