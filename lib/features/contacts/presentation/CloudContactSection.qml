import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// One section of the cloud list: a group heading (in grouped mode) and, when its listing is
// held, its cards with the listing's progress, error, empty text and "Load more contacts".
Column {
    id: section
    required property var cloud
    required property ListView listView
    required property string sectionKey
    required property bool isGroup
    required property string groupId
    required property string name
    required property string description
    required property var count
    required property string countLabel
    required property bool expanded
    required property bool saving
    required property bool canHide
    required property string hideTooltip
    required property string toggleTooltip
    required property bool hasList
    required property var cards
    required property bool listLoading
    required property string listError
    required property string emptyText
    required property bool showLoadMore
    required property bool canLoadMore

    readonly property int columns: section.cloud.cardColumns(width)
    spacing: 12
    bottomPadding: 16

    function report() {
        if (section.isGroup) {
            section.cloud.reportHeading(section.groupId, section.y, listView.contentY, listView.height)
        }
        if (section.hasList) {
            section.cloud.reportGrid(section.sectionKey, section.y + grid.y, listView.contentY,
                                     listView.height, section.columns)
        }
    }
    onYChanged: report()
    onHeightChanged: report()
    onHasListChanged: report()
    Component.onCompleted: report()
    Component.onDestruction: if (section.isGroup) section.cloud.forgetHeading(section.groupId)
    Connections {
        target: section.listView
        function onContentYChanged() { section.report() }
        function onHeightChanged() { section.report() }
    }

    AbstractButton {
        id: heading
        objectName: "cloud-group-" + section.groupId
        visible: section.isGroup
        width: section.width
        enabled: !section.saving
        hoverEnabled: true
        padding: 12
        onClicked: section.cloud.toggleGroup(section.groupId)
        Accessible.role: Accessible.Button
        Accessible.name: section.toggleTooltip
        Accessible.onPressAction: if (heading.enabled) heading.clicked()
        background: Rectangle {
            radius: 12
            color: heading.hovered ? Theme.colors.surface2 : Theme.colors.surface
        }
        contentItem: RowLayout {
            spacing: 10
            SpIcon {
                name: section.expanded ? "expand_more" : "chevron_right"
                size: 20
                color: Theme.colors.text2
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: section.name
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    Layout.fillWidth: true
                    visible: section.description !== ""
                    text: section.description
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                }
            }
            SpIcon {
                objectName: "cloud-group-saving-" + section.groupId
                visible: section.saving
                name: "sync"
                size: 14
                color: Theme.colors.primary
            }
            Rectangle {
                implicitWidth: badge.implicitWidth + 16
                implicitHeight: 22
                radius: 11
                color: Theme.colors.primarySoft
                Accessible.role: Accessible.StaticText
                Accessible.name: section.countLabel
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: String(section.count)
                    textFormat: Text.PlainText
                    color: Theme.colors.primaryInk
                    font.family: Theme.monoFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
            }
            SpRoundIconButton {
                objectName: "cloud-group-hide-" + section.groupId
                visible: section.canHide
                iconName: "visibility_off"
                size: 30
                actionable: !section.saving
                tooltip: section.hideTooltip
                backgroundColor: Theme.colors.surface2
                foregroundColor: Theme.colors.text2
                onClicked: section.cloud.hideGroup(section.groupId)
            }
        }
    }

    Grid {
        id: grid
        objectName: "cloud-section-grid-" + section.sectionKey
        visible: section.hasList && section.cards.length > 0
        width: section.width
        columns: section.columns
        spacing: 12
        Repeater {
            model: section.hasList ? section.cards : []
            delegate: CloudContactCard {
                required property var modelData
                contact: modelData
                cloud: section.cloud
                width: (grid.width - (grid.columns - 1) * grid.spacing) / grid.columns
                height: 72
            }
        }
    }

    SpIcon {
        objectName: "cloud-section-loading-" + section.sectionKey
        visible: section.hasList && section.listLoading
        anchors.horizontalCenter: parent.horizontalCenter
        name: "sync"
        size: 20
        color: Theme.colors.primary
        Accessible.role: Accessible.Indicator
        Accessible.name: section.cloud.texts.loading
        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: !Theme.reducedMotion && section.listLoading
        }
    }
    CloudMessageRow {
        objectName: "cloud-section-error-" + section.sectionKey
        width: section.width
        visible: section.hasList && section.listError !== ""
        text: section.listError
        retryText: section.cloud.texts.retry
        onRetry: section.cloud.retryList(section.sectionKey)
    }
    Text {
        objectName: "cloud-section-empty-" + section.sectionKey
        visible: section.hasList && section.emptyText !== ""
        text: section.emptyText
        textFormat: Text.PlainText
        color: Theme.colors.text3
        font.family: Theme.textFamily
        font.pixelSize: 13
    }
    AbstractButton {
        id: more
        objectName: "cloud-section-load-more-" + section.sectionKey
        visible: section.hasList && section.showLoadMore
        enabled: section.canLoadMore
        text: section.cloud.texts.loadMore
        padding: 8
        contentItem: Text {
            text: more.text
            textFormat: Text.PlainText
            color: more.enabled ? Theme.colors.primaryDeep : Theme.colors.text3
            font.family: Theme.textFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        background: Rectangle {
            radius: 99
            color: Theme.colors.primarySoft
        }
        onClicked: section.cloud.loadMore(section.sectionKey)
        Accessible.role: Accessible.Button
        Accessible.name: more.text
        Accessible.onPressAction: if (more.enabled) more.clicked()
    }
}
