import QtQuick

// The incoming-call panel's content. `panel` is the window (IncomingCallPanelWindow): it gives
// the texts and colours and takes the button presses.
// qmllint disable unqualified
// (`panel` is a context property the window sets, so qmllint cannot know it.)
Rectangle {
    id: root

    width: 340
    height: 124
    radius: 18
    color: panel.surface
    border.color: panel.dividerStrong
    border.width: 1

    component PillButton: Rectangle {
        id: button

        property string title
        property string symbol
        property color foreground
        property int titleSize: 13
        signal clicked

        radius: height / 2
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: clicked()

        Row {
            anchors.centerIn: parent
            spacing: 6

            Text {
                visible: panel.symbolsAvailable && button.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: button.symbol
                textFormat: Text.PlainText
                font.family: "Material Icons"
                font.pixelSize: 15
                color: button.foreground
            }
            Text {
                visible: button.title.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                textFormat: Text.PlainText
                font.pixelSize: button.titleSize
                font.bold: true
                color: button.foreground
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: button.clicked()
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Row {
            id: topRow

            width: parent.width
            height: 44
            spacing: 10

            Image {
                width: 44
                height: 44
                source: "qrc:/nembra/host/com.nembra.Softphone.svg"
                sourceSize.width: 88; sourceSize.height: 88
                fillMode: Image.PreserveAspectFit
            }
            Column {
                width: topRow.width - 44 - 26 - 2 * topRow.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1

                Row {
                    spacing: 6

                    Rectangle {
                        width: 7
                        height: 7
                        radius: 3.5
                        anchors.verticalCenter: parent.verticalCenter
                        color: panel.primary
                    }
                    Text {
                        text: "INCOMING CALL"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.bold: true
                        font.letterSpacing: 1
                        color: panel.primaryDeep
                    }
                }
                Text {
                    objectName: "callerName"
                    width: parent.width
                    text: panel.callerName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.Black
                    color: panel.text
                }
                Text {
                    objectName: "callerNumber"
                    width: parent.width
                    text: panel.callerNumber
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: "JetBrains Mono"
                    font.pixelSize: 12
                    color: panel.text2
                }
            }
            PillButton {
                objectName: "dismissButton"
                width: 26
                height: 26
                anchors.verticalCenter: parent.verticalCenter
                color: panel.surface2
                foreground: panel.text2
                symbol: "close"
                title: panel.symbolsAvailable ? "" : "\u00d7"
                titleSize: 17
                Accessible.name: "Dismiss incoming call panel"
                onClicked: panel.dismiss()
            }
        }
        Row {
            width: parent.width
            height: 36
            spacing: 8

            PillButton {
                objectName: "declineButton"
                width: (parent.width - parent.spacing) / 2
                height: 36
                color: panel.coralSoft
                foreground: panel.coralInk
                symbol: "call_end"
                title: "Decline"
                onClicked: panel.decline()
            }
            PillButton {
                objectName: "answerButton"
                width: (parent.width - parent.spacing) / 2
                height: 36
                color: panel.green
                foreground: "white"
                symbol: "call"
                title: "Answer"
                onClicked: panel.answer()
            }
        }
    }
}
