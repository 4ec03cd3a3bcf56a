import QtQuick
import Nembra.Style
import Nembra.Ui

// A round in-call control that comes in with a short, delayed spring when first shown.
SpRoundIconButton {
    id: button
    property bool inverted: false
    property int delay: 0
    property real progress: 0

    size: 44
    backgroundColor: inverted ? Theme.colors.text : Theme.colors.surface2
    foregroundColor: inverted ? Theme.colors.background : Theme.colors.text
    readonly property real shown: Math.min(1, progress)
    opacity: actionable ? shown : shown * 0.4
    scale: 0.82 + 0.18 * shown

    SequentialAnimation {
        running: true
        PauseAnimation { duration: Theme.reducedMotion ? 0 : button.delay }
        NumberAnimation {
            target: button
            property: "progress"
            to: 1
            duration: Theme.reducedMotion ? 0 : 260
            easing.type: Easing.OutBack
        }
    }
}
