import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style

// The groups the user has hidden, each with "Unhide".
Rectangle {
    id: panel
    required property var model

    implicitHeight: content.implicitHeight + 32
    radius: 14
    color: Theme.colors.surface
    border.color: Theme.colors.divider
    border.width: 1

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Text {
            text: panel.model.texts.hiddenGroupsTitle
            textFormat: Text.PlainText
            color: Theme.colors.text
            font.family: Theme.textFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            text: panel.model.texts.hiddenGroupsNote
            textFormat: Text.PlainText
            color: Theme.colors.text2
            font.family: Theme.textFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "cloud-hidden-groups-empty"
            visible: panel.model.hiddenGroups.length === 0
            text: panel.model.texts.noHiddenGroups
            textFormat: Text.PlainText
            color: Theme.colors.text3
            font.family: Theme.textFamily
            font.pixelSize: 13
        }
        Repeater {
            model: panel.model.hiddenGroups
            delegate: RowLayout {
                id: hiddenRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: hiddenRow.modelData.name
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font.family: Theme.textFamily
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
                AbstractButton {
                    id: unhide
                    objectName: "cloud-hidden-group-unhide-" + hiddenRow.modelData.groupId
                    enabled: !hiddenRow.modelData.saving
                    text: panel.model.texts.unhide
                    padding: 6
                    contentItem: Text {
                        text: unhide.text
                        textFormat: Text.PlainText
                        color: unhide.enabled ? Theme.colors.primaryDeep : Theme.colors.text3
                        font.family: Theme.textFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                    }
                    background: Item {}
                    onClicked: panel.model.unhideGroup(hiddenRow.modelData.groupId)
                    Accessible.role: Accessible.Button
                    Accessible.name: unhide.text + " " + hiddenRow.modelData.name
                    Accessible.onPressAction: if (unhide.enabled) unhide.clicked()
                }
            }
        }
    }
}
