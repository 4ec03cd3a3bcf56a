import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The company's cloud directory: search and filter, the summary with the hidden-groups
// button, the messages, and the list of group sections or of one search or filter.
Item {
    id: screen
    objectName: "cloud-contacts"
    required property var model

    Component.onCompleted: Qt.callLater(() => screen.model.shown()) // qmllint disable type

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            objectName: "cloud-contacts-search-row"
            spacing: 12
            SpContactSearchField {
                fieldKey: "cloud-contact-search"
                hintText: screen.model.texts.searchHint
                clearTooltip: screen.model.texts.clearSearch
                text: screen.model.searchText
                onEdited: text => screen.model.searchText = text
            }
            SpSegmentedControl {
                objectName: "cloud-contacts-filter"
                selected: screen.model.filter
                items: screen.model.filterSegments
                onSegmentSelected: value => screen.model.selectFilter(value)
            }
            Item {
                Layout.fillWidth: true
            }
        }

        RowLayout {
            objectName: "cloud-contacts-summary-row"
            Layout.fillWidth: true
            Text {
                objectName: "cloud-contacts-summary"
                Layout.fillWidth: true
                text: screen.model.summaryText
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            AbstractButton {
                id: hiddenGroups
                objectName: "cloud-contacts-hidden-groups"
                text: screen.model.hiddenGroupsText
                padding: 6
                contentItem: Text {
                    text: hiddenGroups.text
                    textFormat: Text.PlainText
                    color: screen.model.showHiddenGroups ? Theme.colors.primary
                                                         : Theme.colors.primaryDeep
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
                background: Rectangle {
                    radius: 99
                    color: screen.model.showHiddenGroups ? Theme.colors.primarySoft : "transparent"
                }
                onClicked: screen.model.toggleHiddenGroups()
                Accessible.role: Accessible.Button
                Accessible.name: hiddenGroups.text
                Accessible.onPressAction: hiddenGroups.clicked()
            }
        }

        Repeater {
            model: screen.model.messages
            delegate: CloudMessageRow {
                required property var modelData
                objectName: modelData.key
                Layout.fillWidth: true
                text: modelData.text
                retryText: modelData.retry ? screen.model.texts.retry : ""
                onRetry: screen.model.retryMessage(modelData.key)
            }
        }

        ListView {
            id: list
            objectName: "cloud-contacts-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            cacheBuffer: 600
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: screen.model.sections
            header: Item {
                width: list.width
                height: panel.visible ? panel.implicitHeight + 16 : 0
                CloudHiddenGroupsPanel {
                    id: panel
                    objectName: "cloud-hidden-groups-panel"
                    width: parent.width
                    visible: screen.model.showHiddenGroups
                    model: screen.model
                }
            }
            footer: Item {
                width: list.width
                height: 24
            }
            delegate: CloudContactSection {
                cloud: screen.model
                listView: list
                width: ListView.view.width
            }
            onContentYChanged: screen.model.scrollOffset = contentY - originY
            Component.onCompleted: Qt.callLater(() => { // qmllint disable type
                if (screen.model.initialScrollOffset > 0) {
                    list.contentY = list.originY + screen.model.initialScrollOffset
                }
            })
            Connections {
                target: screen.model
                function onScrollToTop() { list.positionViewAtBeginning() }
            }
        }
    }
}
