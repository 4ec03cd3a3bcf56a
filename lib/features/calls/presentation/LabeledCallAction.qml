import QtQuick
import Nembra.Style
import Nembra.Ui

// A round control (48 px unless told otherwise) with its label below; inverted while selected.
Column {
    id: action
    property string label
    property string iconName
    property string tooltip
    property bool selected: false
    property bool actionable: true
    property int size: 48
    signal clicked()

    spacing: 4
    SpRoundIconButton {
        anchors.horizontalCenter: parent.horizontalCenter
        objectName: action.objectName + "-button"
        size: action.size
        iconName: action.iconName
        tooltip: action.tooltip !== "" ? action.tooltip : action.label
        actionable: action.actionable
        opacity: actionable ? 1 : 0.4
        backgroundColor: action.selected ? Theme.colors.text : Theme.colors.surface2
        foregroundColor: action.selected ? Theme.colors.background : Theme.colors.text
        onClicked: action.clicked()
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: action.label
        textFormat: Text.PlainText
        color: Theme.colors.text2
        font.family: Theme.textFamily
        font.pixelSize: 11
    }
}
