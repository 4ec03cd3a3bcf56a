import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The bar under the page while a phone link waits or a refusal is to be read.
Rectangle {
    id: banner
    objectName: "phone-link-banner"
    property var model: null

    visible: model !== null && model.shown
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    color: Theme.colors.primarySoft
    // Changing the accessible name lets screen readers hear the new text.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: model ? model.text : ""

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12
        SpIcon {
            name: "phone_forwarded"
            size: 18
            color: Theme.colors.primaryInk
        }
        Text {
            objectName: "phone-link-banner-text"
            Layout.fillWidth: true
            text: banner.model ? banner.model.text : ""
            textFormat: Text.PlainText
            color: Theme.colors.primaryInk
            font.family: Theme.textFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Repeater {
            model: banner.model ? [{ key: "call", shown: banner.model.showCall,
                                     enabled: banner.model.callEnabled, label: banner.model.texts.call },
                                   { key: "dismiss", shown: true, enabled: true,
                                     label: banner.model.dismissLabel }] : []
            AbstractButton {
                id: action
                required property var modelData
                objectName: "phone-link-banner-" + modelData.key
                visible: modelData.shown
                enabled: modelData.enabled
                text: modelData.label
                implicitHeight: 30
                implicitWidth: label.implicitWidth + 24
                background: Rectangle {
                    radius: 15
                    color: action.hovered ? Theme.colors.surface : "transparent"
                    border.color: Theme.colors.primaryDeep
                }
                contentItem: Text {
                    id: label
                    text: action.text
                    textFormat: Text.PlainText
                    color: Theme.colors.primaryDeep
                    opacity: action.enabled ? 1 : 0.5
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                onClicked: modelData.key === "call" ? banner.model.call() : banner.model.dismiss()
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: if (enabled) action.clicked()
            }
        }
    }
}
