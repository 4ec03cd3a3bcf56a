import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style

// Segments side by side, one of them selected. `items` holds maps of "value", "label" and
// optionally "icon", "count" and "leading" (a Component shown instead of the icon).
Rectangle {
    id: control
    property var items: []
    property var selected
    property bool compact: false
    signal segmentSelected(var value)

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6
    radius: 10
    color: Theme.colors.surface2

    Row {
        id: row
        x: 3
        y: 3
        Repeater {
            model: control.items
            AbstractButton {
                id: segment
                required property var modelData
                readonly property bool isSelected: modelData.value === control.selected
                readonly property bool hasCount: modelData.count !== undefined
                                                 && modelData.count !== null
                objectName: "segment-" + modelData.value
                leftPadding: control.compact ? 9 : 10
                rightPadding: leftPadding
                topPadding: control.compact ? 4 : 5
                bottomPadding: topPadding
                checkable: false
                onClicked: control.segmentSelected(modelData.value)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: isSelected
                // A button completed while a screen reader listens resets its accessible check
                // state to its own (not checkable, unchecked); bind it again.
                Component.onCompleted: {
                    Accessible.checkable = true
                    Accessible.checked = Qt.binding(() => isSelected)
                }
                Accessible.onPressAction: segment.clicked()

                background: Item {
                    SpShadow {
                        anchors.fill: parent
                        radius: 7
                        opacity: segment.isSelected ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { duration: Theme.reducedMotion ? 0 : 140 }
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: segment.isSelected ? Theme.colors.surface : "transparent"
                        Behavior on color {
                            ColorAnimation { duration: Theme.reducedMotion ? 0 : 140 }
                        }
                    }
                }
                contentItem: Row {
                    spacing: 5
                    Loader {
                        anchors.verticalCenter: parent.verticalCenter
                        active: !!segment.modelData.leading || !!segment.modelData.icon
                        visible: active
                        sourceComponent: segment.modelData.leading ? segment.modelData.leading
                                                                   : iconComponent
                        Component {
                            id: iconComponent
                            SpIcon {
                                name: segment.modelData.icon || ""
                                size: control.compact ? 11 : 12
                                color: segment.isSelected ? Theme.colors.text : Theme.colors.text3
                            }
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        textFormat: Text.PlainText
                        color: segment.isSelected ? Theme.colors.text : Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: control.compact ? 11 : 12
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        objectName: "segment-badge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: segment.hasCount
                        width: Math.max(16, countText.implicitWidth + 10)
                        height: countText.implicitHeight + 2
                        radius: 99
                        color: segment.isSelected ? Theme.colors.primarySoft
                                                  : Theme.colors.background
                        Text {
                            id: countText
                            anchors.centerIn: parent
                            text: segment.hasCount ? String(segment.modelData.count) : ""
                            textFormat: Text.PlainText
                            color: segment.isSelected ? Theme.colors.primaryDeep
                                                      : Theme.colors.text3
                            font.family: Theme.textFamily
                            font.pixelSize: 10
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
        }
    }
}
