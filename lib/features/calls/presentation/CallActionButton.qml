import QtQuick
import Nembra.Style
import Nembra.Ui

// A round in-call control that comes in when first shown: t runs from 0 to 1 over
// delay + 260 ms with a springing curve, and the button shows progress
// p = (t × (delay + 260) − delay) / 260, kept within 0 to 1, as its opacity and as a scale
// from 0.82. So buttons with longer delays come in later; one without an entrance is there
// at once.
SpRoundIconButton {
    id: button
    property bool inverted: false
    property bool entering: true
    property int delay: 0
    // t of the entrance.
    property real entranceTime: 0

    size: 44
    backgroundColor: inverted ? Theme.colors.text : Theme.colors.surface2
    foregroundColor: inverted ? Theme.colors.background : Theme.colors.text
    readonly property real shown: entering
        ? Math.max(0, Math.min(1, (entranceTime * (delay + 260) - delay) / 260)) : 1
    opacity: actionable ? shown : shown * 0.4
    scale: 0.82 + 0.18 * shown

    NumberAnimation {
        objectName: "call-action-entrance"
        target: button
        property: "entranceTime"
        running: button.entering
        from: 0
        to: 1
        duration: Theme.reducedMotion ? 0 : button.delay + 260
        easing.type: Easing.OutBack
    }
}
