import QtQuick
import QtQuick.Controls.Basic

// A page's content beside the 300 px dial column, or both in one scrolled column below
// 880 px. The content and the dialer are made once and only placed anew when the width
// crosses 880 px, so that both keep their state. The content's root has a `compact` property,
// which follows the arrangement.
Item {
    id: layout
    objectName: compact ? "compact-call-workspace" : "call-workspace"
    property Component content
    property Component dialer
    readonly property bool compact: width < 880

    Flickable {
        id: page
        objectName: "call-layout-scroll"
        anchors.fill: parent
        interactive: layout.compact
        contentWidth: width
        contentHeight: layout.compact ? contentColumn.y + contentColumn.height : height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Flickable {
            id: dialerColumn
            objectName: "call-layout-dialer-scroll"
            x: layout.compact ? Math.round((page.width - width) / 2) : page.width - width
            width: 300
            height: layout.compact ? contentHeight : page.height
            interactive: !layout.compact
            contentHeight: dialerLoader.implicitHeight
            clip: !layout.compact
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: dialerLoader
                objectName: "call-layout-dialer"
                width: 300
                sourceComponent: layout.dialer
            }
        }

        // The content in a vertical scroll view of its own, which scrolls only beside the
        // dialer: in one column the whole page scrolls.
        Flickable {
            id: contentColumn
            objectName: "call-layout-content-scroll"
            y: layout.compact ? dialerColumn.height + 24 : 0
            width: layout.compact ? page.width : page.width - dialerColumn.width - 32
            height: layout.compact ? contentHeight : page.height
            interactive: !layout.compact
            contentHeight: contentLoader.height
            clip: !layout.compact
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Loader {
                id: contentLoader
                objectName: "call-layout-content"
                width: contentColumn.width
                height: layout.compact ? implicitHeight
                                       : Math.max(implicitHeight, contentColumn.height)
                sourceComponent: layout.content
                onLoaded: {
                    if ("compact" in item)
                        item.compact = Qt.binding(() => layout.compact)
                }
            }
        }
    }
}
