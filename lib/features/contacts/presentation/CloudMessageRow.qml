import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style

// A line of text above the cloud list, with a "Retry" button when `retryText` is given.
RowLayout {
    id: row
    property string text
    property string retryText
    property color textColor: Theme.colors.text2
    signal retry()

    spacing: 8
    Text {
        Layout.fillWidth: true
        text: row.text
        textFormat: Text.PlainText
        color: row.textColor
        font.family: Theme.textFamily
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    AbstractButton {
        id: button
        objectName: row.objectName + "-retry"
        visible: row.retryText !== ""
        text: row.retryText
        padding: 6
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            color: Theme.colors.primaryDeep
            font.family: Theme.textFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        background: Item {}
        onClicked: row.retry()
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Accessible.onPressAction: button.clicked()
    }
}
