import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The twelve keys in a compact grid for where the full dial pad is not shown.
Grid {
    id: keypad
    objectName: "dtmf-keypad"
    required property var callView
    readonly property real cellWidth: (width - 16) / 3

    columns: 3
    spacing: 8
    Repeater {
        model: keypad.callView.keys
        AbstractButton {
            id: key
            required property var modelData
            objectName: "dtmf-key-" + modelData.value
            width: keypad.cellWidth
            height: keypad.cellWidth / 1.8
            enabled: keypad.callView.canControlCall
            opacity: enabled ? 1 : 0.4
            onClicked: keypad.callView.pressKey(modelData.value)
            background: Rectangle {
                radius: 10
                color: key.pressed ? Theme.colors.surface3 : Theme.colors.surface2
            }
            contentItem: Column {
                topPadding: (key.height - implicitHeight) / 2
                Text {
                    width: key.width
                    horizontalAlignment: Text.AlignHCenter
                    text: key.modelData.value
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.monoFamily
                    font.pixelSize: 16
                }
                Text {
                    width: key.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: key.modelData.letters !== ""
                    text: key.modelData.letters
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 8
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Send " + modelData.value
            Accessible.onPressAction: if (enabled) key.clicked()
        }
    }
}
