import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The contacts section: the source control over the company view or the cloud contacts view.
Rectangle {
    id: screen
    objectName: "contacts"
    required property var model
    // The cloud contacts view, loaded with the model's `cloudModel` as its `model`.
    property url cloudViewUrl: "qrc:/Nembra/Contacts/CloudContactsScreen.qml"

    function loadCloudView() {
        if (screen.model.cloudModel !== null) {
            cloudLoader.setSource(screen.cloudViewUrl, { model: screen.model.cloudModel })
        } else {
            cloudLoader.source = ""
        }
    }

    color: Theme.colors.background
    Component.onCompleted: {
        loadCloudView()
        Qt.callLater(() => screen.model.shown()) // qmllint disable type
    }
    Connections {
        target: screen.model
        function onCloudModelChanged() { screen.loadCloudView() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            objectName: "contacts-source-header"
            spacing: 12
            SpSegmentedControl {
                objectName: "contacts-source"
                selected: screen.model.cloudSelected
                items: [
                    { value: false, label: screen.model.texts.companyDirectory, icon: "business" },
                    { value: true, label: screen.model.texts.cloudContacts, icon: "cloud",
                      leading: screen.model.syncing ? syncIndicator : null }
                ]
                onSegmentSelected: value => screen.model.selectSource(value)
            }
            AbstractButton {
                id: refresh
                objectName: "contacts-refresh"
                visible: screen.model.cloudSelected
                enabled: screen.model.cloudModel !== null && screen.model.cloudModel.canRefresh
                text: screen.model.texts.refresh
                padding: 6
                contentItem: Row {
                    spacing: 6
                    SpIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "refresh"
                        size: 15
                        color: refresh.enabled ? Theme.colors.primaryDeep : Theme.colors.text3
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: refresh.text
                        textFormat: Text.PlainText
                        color: refresh.enabled ? Theme.colors.primaryDeep : Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                    }
                }
                background: Item {}
                onClicked: screen.model.cloudModel.refreshContacts()
                SpToolTip {
                    text: screen.model.texts.refreshTooltip
                    visible: refresh.hovered
                }
                Accessible.role: Accessible.Button
                Accessible.name: screen.model.texts.refreshTooltip
                Accessible.onPressAction: refresh.clicked()
            }
            Item {
                Layout.fillWidth: true
            }
        }

        Loader {
            id: cloudLoader
            objectName: "contacts-cloud-view"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model.cloudSelected
        }

        ColumnLayout {
            objectName: "contacts-company-view"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !screen.model.cloudSelected
            spacing: 12

            RowLayout {
                spacing: 12
                SpContactSearchField {
                    fieldKey: "contacts-search-field"
                    hintText: screen.model.texts.searchHint
                    clearTooltip: screen.model.texts.clearSearch
                    text: screen.model.searchText
                    onEdited: text => screen.model.searchText = text
                }
                SpSegmentedControl {
                    objectName: "contacts-filter"
                    selected: screen.model.filter
                    items: screen.model.filterSegments
                    onSegmentSelected: value => screen.model.selectFilter(value)
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            ContactsMessageRow {
                objectName: "contacts-preferences-error"
                Layout.fillWidth: true
                visible: screen.model.companyPreferencesError !== ""
                text: screen.model.companyPreferencesError
                retryText: screen.model.texts.retry
                onRetry: screen.model.retryPreferences()
            }
            ContactsMessageRow {
                objectName: "contacts-preference-error"
                Layout.fillWidth: true
                visible: screen.model.preferenceError !== ""
                text: screen.model.preferenceError
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    objectName: "contacts-empty"
                    x: 28
                    y: 28
                    visible: screen.model.empty
                    text: screen.model.texts.nothingHere
                    textFormat: Text.PlainText
                    color: Theme.colors.text3
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                }
                GridView {
                    id: grid
                    objectName: "contacts-grid"
                    // Each cell holds a card and the 12 px gap after it, so the grid runs
                    // one gap past the page's edge.
                    readonly property int columns: screen.model.cardColumns(width - 12)
                    anchors.fill: parent
                    anchors.rightMargin: -12
                    clip: true
                    model: screen.model.cards
                    cellWidth: Math.floor(width / columns)
                    cellHeight: 84
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Item {
                        id: cell
                        required property string contactId
                        required property string name
                        required property string initials
                        required property string extensionText
                        required property string presence
                        required property string presenceLabel
                        required property bool isFavorite
                        required property bool isHidden
                        required property bool saving
                        width: grid.cellWidth
                        height: grid.cellHeight
                        SpContactCard {
                            objectName: "contact-card-" + cell.contactId
                            width: Math.min(480, cell.width - 12)
                            height: 72
                            name: cell.name
                            initials: cell.initials
                            userId: cell.contactId
                            isFavorite: cell.isFavorite
                            isHidden: cell.isHidden
                            canFavorite: !cell.saving
                            canHide: !cell.saving
                            subtitle: Component {
                                Row {
                                    spacing: 6
                                    Rectangle {
                                        objectName: "contact-presence-" + cell.contactId
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: cell.presence !== ""
                                        width: 6
                                        height: 6
                                        radius: 3
                                        color: cell.presence === "available" ? Theme.colors.green
                                                                              : Theme.colors.coral
                                        Accessible.role: Accessible.Indicator
                                        Accessible.name: cell.presenceLabel
                                    }
                                    Text {
                                        text: cell.extensionText
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text2
                                        font.family: Theme.monoFamily
                                        font.pixelSize: 11
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                            }
                            onFavoriteToggled: screen.model.toggleFavorite(cell.contactId)
                            onHideToggled: screen.model.toggleHidden(cell.contactId)
                            onCallRequested: screen.model.call(cell.contactId)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: syncIndicator
        SpIcon {
            objectName: "cloud-contacts-sync-indicator"
            name: "sync"
            size: 12
            color: Theme.colors.primary
            RotationAnimation on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: !Theme.reducedMotion
            }
            HoverHandler {
                id: syncHover
            }
            SpToolTip {
                text: screen.model.texts.syncing
                visible: syncHover.hovered
            }
            Accessible.ignored: false
            Accessible.role: Accessible.Indicator
            Accessible.name: screen.model.texts.syncing
        }
    }
}
