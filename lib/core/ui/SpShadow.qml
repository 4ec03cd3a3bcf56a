import QtQuick
import Nembra.Style

// The palette's soft shadow under a raised surface, drawn as layered rounded rectangles: a
// blur cannot be drawn everywhere, so each shadow becomes a faint rim shifted by part of its
// offset.
Item {
    id: shadow
    property real radius: 0

    Repeater {
        model: Theme.shadow
        Rectangle {
            required property var modelData
            readonly property real rim: modelData.spread + modelData.blur / 16
            x: modelData.x / 4 - rim
            y: modelData.y / 4 - rim
            width: shadow.width + 2 * rim
            height: shadow.height + 2 * rim
            radius: shadow.radius + rim
            color: modelData.color
        }
    }
}
