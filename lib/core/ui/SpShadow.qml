import QtQuick
import Nembra.Style

// The palette's soft shadow under a raised surface, drawn as layered rounded rectangles.
Item {
    id: shadow
    property real radius: 0

    Repeater {
        model: Theme.shadow
        Rectangle {
            required property var modelData
            x: modelData.x - modelData.spread - modelData.blur / 4
            y: modelData.y - modelData.spread - modelData.blur / 4
            width: shadow.width + 2 * (modelData.spread + modelData.blur / 4)
            height: shadow.height + 2 * (modelData.spread + modelData.blur / 4)
            radius: shadow.radius + modelData.spread + modelData.blur / 4
            color: modelData.color
        }
    }
}
