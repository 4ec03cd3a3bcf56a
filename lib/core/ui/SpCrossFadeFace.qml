import QtQuick
import Nembra.Style

// One face of a cross-fade between views that stand in one place: a face that becomes shown
// fades in while rising from `rise` of its height below, one that stops being shown fades
// out the same way back. With reduced motion the faces switch at once.
Item {
    id: face
    property bool shown: false
    property int duration: 300
    property real rise: 0.16
    // 0 hidden, 1 shown; runs between them when `shown` changes.
    property real presence: shown ? 1 : 0

    Behavior on presence {
        enabled: !Theme.reducedMotion
        NumberAnimation {
            duration: face.duration
            easing.type: Easing.OutCubic
        }
    }
    opacity: presence
    visible: presence > 0
    transform: Translate {
        y: (1 - face.presence) * face.height * face.rise
    }
}
