import QtQuick
import Nembra.Style
import Nembra.Ui

// The caller's card beside the dial pad during a call.
Rectangle {
    id: panel
    objectName: "on-call-contact-panel"
    required property var callView

    implicitHeight: content.implicitHeight + 40
    radius: 20
    color: Theme.colors.surface
    border.color: Theme.colors.divider

    Column {
        id: content
        x: 20
        y: 20
        width: panel.width - 40
        spacing: 18
        Row {
            spacing: 14
            width: parent.width
            SpAvatar {
                size: 52
                initials: panel.callView.initials
                number: panel.callView.number
            }
            Column {
                width: parent.width - 52 - 14 - clock.width - 14
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    text: panel.callView.name
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    text: panel.callView.number + " · " + panel.callView.directionLabel
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                id: clock
                anchors.verticalCenter: parent.verticalCenter
                text: panel.callView.elapsedLabel
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.monoFamily
                font.pixelSize: 14
            }
        }
        Rectangle {
            width: parent.width
            height: info.implicitHeight + 28
            radius: 14
            color: Theme.colors.backgroundSubtle
            Column {
                id: info
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 8
                Text {
                    text: "CONTACT INFORMATION"
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
                Text {
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: panel.callView.context
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TextEdit {
                    visible: text !== ""
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    text: panel.callView.contactEmail
                    textFormat: TextEdit.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                }
                Text {
                    objectName: "on-call-contact-source"
                    text: panel.callView.contactSource
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
