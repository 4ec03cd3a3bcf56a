import QtQuick
import Nembra.Style

// A 7 by 7 dot with a soft glow of its own colour.
Item {
    id: dot
    property color color: Theme.colors.green
    property real size: 7

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.centerIn: parent
        width: dot.size + 5
        height: width
        radius: width / 2
        color: Theme.alpha(dot.color, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.color
    }
}
