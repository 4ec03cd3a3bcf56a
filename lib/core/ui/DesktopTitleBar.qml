import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// The window's own title bar: drag to move, double click to maximise, and the minimise,
// maximise and close buttons at its right end, drawn as Linux desktops draw theirs.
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
        textFormat: Text.PlainText
        color: Theme.colors.text2
        font.family: Theme.textFamily
        font.pixelSize: 12
        font.weight: Font.Bold
    }
    Row {
        objectName: "window-buttons"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Repeater {
            model: WindowFrame.buttons
            AbstractButton {
                id: windowButton
                required property var modelData
                objectName: "window-" + modelData.key
                implicitWidth: 28
                implicitHeight: 28
                hoverEnabled: true
                background: Rectangle {
                    radius: width / 2
                    color: windowButton.pressed ? Theme.colors.dividerStrong
                         : windowButton.hovered ? Theme.colors.surface3 : Theme.colors.surface2
                }
                contentItem: SpIcon {
                    name: windowButton.modelData.icon
                    size: 16
                    color: Theme.colors.text2
                }
                onClicked: WindowFrame.run(modelData.action)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: windowButton.clicked()
                SpToolTip {
                    text: windowButton.modelData.label
                    visible: windowButton.hovered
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
