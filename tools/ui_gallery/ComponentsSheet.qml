import QtQuick
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// Every shared component in its states, on one page.
Rectangle {
    color: Theme.colors.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        DesktopTitleBar {
            Layout.fillWidth: true
        }
        GridLayout {
            Layout.margins: 24
            columns: 2
            columnSpacing: 32
            rowSpacing: 20

            Text { text: "SpAvatar"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Row {
                spacing: 12
                SpAvatar { initials: "AL"; size: 44 }
                SpAvatar { initials: "GH"; size: 36; userId: "u1" }
                SpAvatar { initials: "?"; size: 28 }
            }
            Text { text: "SpRoundIconButton"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Row {
                spacing: 12
                SpRoundIconButton { iconName: "phone"; tooltip: "Call"; size: 36 }
                SpRoundIconButton {
                    iconName: "call"; tooltip: "Answer"; size: 44
                    backgroundColor: Theme.colors.green; foregroundColor: "white"
                }
                SpRoundIconButton { iconName: "phone"; tooltip: "Call"; size: 36; actionable: false }
            }
            Text { text: "SpStatusDot"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Row {
                spacing: 16
                SpStatusDot { color: Theme.colors.green }
                SpStatusDot { color: Theme.colors.yellow }
                SpStatusDot { color: Theme.colors.coral }
                SpStatusDot { color: Theme.colors.text3 }
            }
            Text { text: "SpSegmentedControl"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Column {
                spacing: 8
                SpSegmentedControl {
                    items: [{ value: "all", label: "All", icon: "phone", count: 12 },
                            { value: "missed", label: "Missed", count: 0 },
                            { value: "voicemail", label: "Voicemail" }]
                    selected: "all"
                }
                SpSegmentedControl {
                    compact: true
                    items: [{ value: "new", label: "New" }, { value: "saved", label: "Saved", count: 3 }]
                    selected: "saved"
                }
            }
            Text { text: "SpContactCard"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Column {
                spacing: 12
                SpContactCard {
                    width: 520
                    name: "Ada Lovelace"
                    initials: "AL"
                    subtitle: Component {
                        Text { text: "Ext. 201 · Available"; color: Theme.colors.text2; font.family: Theme.textFamily; font.pixelSize: 12 }
                    }
                }
                SpContactCard {
                    width: 520
                    name: "Grace Hopper"
                    initials: "GH"
                    isFavorite: true
                    isHidden: true
                    canCall: false
                }
            }
            Text { text: "SpContactSearchField"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Column {
                spacing: 8
                SpContactSearchField { hintText: "Search contacts"; clearTooltip: "Clear search" }
                SpContactSearchField { hintText: "Search contacts"; clearTooltip: "Clear search"; text: "Ada"; fieldKey: "filled-search" }
            }
            Text { text: "DesktopMenu"; color: Theme.colors.text2; font.family: Theme.textFamily }
            Rectangle {
                implicitWidth: menuColumn.implicitWidth + 12
                implicitHeight: menuColumn.implicitHeight + 12
                radius: 14
                color: Theme.colors.surface
                border.color: Theme.colors.divider
                Column {
                    id: menuColumn
                    x: 6
                    y: 6
                    DesktopMenuItem { text: "Feature Codes"; iconName: "sell"; selected: true }
                    DesktopMenuItem { text: "Help"; iconName: "help_outline"; trailingIconName: "open_in_new" }
                    DesktopMenuItem { text: "Settings"; iconName: "settings" }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
