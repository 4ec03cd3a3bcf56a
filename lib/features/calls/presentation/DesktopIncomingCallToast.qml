import QtQuick
import Nembra.Style
import Nembra.Ui

// The card that announces a ringing incoming call, with Decline and Answer.
Rectangle {
    id: toast
    objectName: "desktop-incoming-call-toast"
    required property var callView

    width: 320
    implicitHeight: content.implicitHeight + 36
    radius: 18
    color: Theme.colors.surface
    border.color: Theme.colors.divider
    opacity: 0
    transform: Translate { id: rise; y: 16 }

    ParallelAnimation {
        running: true
        NumberAnimation {
            target: toast
            property: "opacity"
            to: 1
            duration: Theme.reducedMotion ? 0 : 280
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: rise
            property: "y"
            to: 0
            duration: Theme.reducedMotion ? 0 : 280
            easing.type: Easing.OutCubic
        }
    }

    Column {
        id: content
        x: 18
        y: 18
        width: toast.width - 36
        spacing: 6
        Row {
            spacing: 12
            SpAvatar {
                size: 44
                initials: toast.callView.initials
                number: toast.callView.number
            }
            Column {
                width: content.width - 56
                spacing: 2
                Row {
                    spacing: 6
                    SpStatusDot {
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.colors.primary
                    }
                    Text {
                        text: "INCOMING CALL"
                        textFormat: Text.PlainText
                        color: Theme.colors.primaryInk
                        font.family: Theme.textFamily
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "incoming-call-name"
                    width: parent.width
                    elide: Text.ElideRight
                    text: toast.callView.name
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "incoming-call-context"
                    width: parent.width
                    elide: Text.ElideRight
                    visible: text !== ""
                    text: toast.callView.context
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    text: toast.callView.number
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.monoFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        Row {
            spacing: 10
            topPadding: 8
            CallPillButton {
                objectName: "incoming-call-decline"
                width: (content.width - 10) / 2
                label: "Decline"
                iconName: "call_end"
                backgroundColor: Theme.colors.coralSoft
                foregroundColor: Theme.colors.coralInk
                onClicked: toast.callView.decline()
            }
            CallPillButton {
                objectName: "incoming-call-answer"
                width: (content.width - 10) / 2
                label: "Answer"
                iconName: "phone"
                backgroundColor: Theme.colors.green
                foregroundColor: "white"
                onClicked: toast.callView.answer()
            }
        }
    }
}
