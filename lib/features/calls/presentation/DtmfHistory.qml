import QtQuick
import Nembra.Style

// The digits sent on the leg the user talks to; with focus it sends digits typed on the
// keyboard.
FocusScope {
    id: history
    objectName: "dtmf-history"
    required property var callView

    implicitHeight: 58
    activeFocusOnTab: callView.canControlCall

    // The field's value for a screen reader, as a text field's text is: the digits sent.
    readonly property string text: callView.dtmfDigits

    // The box gives up the focus when the call can no longer be controlled.
    readonly property bool can: callView.canControlCall
    onCanChanged: if (!can && activeFocus) focus = false

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.colors.surface
        border.width: 1
        border.color: history.activeFocus ? Theme.colors.primary : Theme.colors.divider
    }
    Column {
        x: 12
        y: 9
        width: history.width - 24
        spacing: 4
        Text {
            objectName: "dtmf-history-label"
            text: history.callView.dtmfLabel
            textFormat: Text.PlainText
            color: Theme.colors.text3
            font.family: Theme.textFamily
            font.pixelSize: 10
            font.weight: Font.Bold
        }
        Flickable {
            width: parent.width
            height: 22
            clip: true
            contentWidth: digits.implicitWidth
            interactive: false
            contentX: Math.max(0, contentWidth - width)
            Text {
                id: digits
                objectName: "dtmf-history-digits"
                height: 22
                verticalAlignment: Text.AlignVCenter
                text: history.callView.dtmfLine
                textFormat: Text.PlainText
                readonly property bool placeholder: history.callView.dtmfDigits === ""
                color: placeholder ? Theme.colors.text3 : Theme.colors.text
                font.family: placeholder ? Theme.textFamily : Theme.monoFamily
                font.pixelSize: placeholder ? 12 : 18
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (history.callView.canControlCall) history.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        const modifiers = Qt.ControlModifier | Qt.MetaModifier | Qt.AltModifier
        event.accepted = history.callView.dtmfKey(event.text, (event.modifiers & modifiers) !== 0,
                                                  event.isAutoRepeat)
    }

    Accessible.role: Accessible.EditableText
    Accessible.readOnly: true
    Accessible.name: callView.dtmfLabel
    Accessible.description: "Click and type 0–9, * or # to send call digits"
    Accessible.focusable: callView.canControlCall
}
