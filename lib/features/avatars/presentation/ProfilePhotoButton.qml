import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// A button of the profile-photo panel: prominent (filled), destructive (coral) or plain.
AbstractButton {
    id: button
    property string iconName
    property bool prominent: false
    property bool destructive: false

    implicitHeight: 32
    opacity: enabled ? 1 : 0.5
    implicitWidth: row.implicitWidth + 24
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    background: Rectangle {
        radius: 99
        color: button.prominent ? Theme.colors.primary
                                : button.destructive ? Theme.colors.coralSoft
                                                     : Theme.colors.surface2
        opacity: button.pressed ? 0.85 : 1
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            SpIcon {
                visible: button.iconName !== ""
                name: button.iconName
                size: 15
                color: label.color
            }
            Text {
                id: label
                text: button.text
                textFormat: Text.PlainText
                color: button.prominent ? Theme.colors.onPrimary
                                        : button.destructive ? Theme.colors.coralInk
                                                             : Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
    }
}
