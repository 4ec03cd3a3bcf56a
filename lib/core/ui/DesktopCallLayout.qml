import QtQuick
import QtQuick.Controls.Basic

// A page's content beside the 300 px dial column, or both in one scrolled column below
// 880 px.
Item {
    id: layout
    objectName: compact ? "compact-call-workspace" : "call-workspace"
    property Component content
    property Component dialer
    readonly property bool compact: width < 880

    Flickable {
        id: column
        anchors.fill: parent
        visible: layout.compact
        contentHeight: stack.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: stack
            width: column.width
            spacing: 24
            Loader {
                objectName: "call-layout-dialer-compact"
                active: layout.compact
                width: 300
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: layout.dialer
            }
            Loader {
                objectName: "call-layout-content-compact"
                active: layout.compact
                width: parent.width
                sourceComponent: layout.content
            }
        }
    }
    Row {
        anchors.fill: parent
        visible: !layout.compact
        spacing: 32
        Loader {
            objectName: "call-layout-content"
            active: !layout.compact
            width: parent.width - 332
            height: parent.height
            sourceComponent: layout.content
        }
        Flickable {
            width: 300
            height: parent.height
            contentHeight: dialerLoader.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: dialerLoader
                objectName: "call-layout-dialer"
                active: !layout.compact
                width: 300
                sourceComponent: layout.dialer
            }
        }
    }
}
