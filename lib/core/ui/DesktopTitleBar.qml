import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The window's own title bar: drag to move, double click to maximise, three window buttons.
Rectangle {
    id: bar
    objectName: "desktop-title-bar"
    implicitHeight: 44
    height: 44
    color: Theme.colors.surface

    MouseArea {
        id: dragArea
        objectName: "title-bar-drag-area"
        property point pressedAt
        property bool moving: false
        anchors.fill: parent
        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            moving = false
        }
        onPositionChanged: mouse => {
            if (!moving && pressed && (Math.abs(mouse.x - pressedAt.x) > 3
                                       || Math.abs(mouse.y - pressedAt.y) > 3)) {
                moving = true
                WindowFrame.startMove()
            }
        }
        onDoubleClicked: WindowFrame.toggleMaximize()
    }
    Text {
        anchors.centerIn: parent
        text: "Nembra"
        color: Theme.colors.text2
        font.family: Theme.textFamily
        font.pixelSize: 12
        font.weight: Font.Bold
    }
    Row {
        x: 16 - 3.5
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Repeater {
            model: WindowFrame.buttons
            AbstractButton {
                id: dot
                required property var modelData
                objectName: "window-" + modelData.key
                implicitWidth: 20
                implicitHeight: 20
                hoverEnabled: true
                background: null
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 13
                        height: 13
                        radius: 6.5
                        color: dot.modelData.color
                    }
                }
                onClicked: WindowFrame.run(modelData.action)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: dot.clicked()
                SpToolTip {
                    text: dot.modelData.label
                    visible: dot.hovered
                }
            }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.divider
    }
}
