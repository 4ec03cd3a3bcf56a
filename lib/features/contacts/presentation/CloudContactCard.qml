import QtQuick
import QtQuick.Controls.Basic
import Nembra.Style
import Nembra.Ui

// One cloud contact as a card: number and context line, flags, call and the other numbers.
SpContactCard {
    id: card
    required property var contact
    required property var cloud

    objectName: "cloud-contact-" + contact.contactId
    name: contact.name
    initials: contact.initials
    avatarReference: contact.avatarReference
    details: contact.details
    isFavorite: contact.isFavorite
    isHidden: contact.isHidden
    canFavorite: !contact.saving
    canHide: !contact.saving
    canCall: contact.canCall
    favoriteTooltip: contact.favoriteTooltip
    hiddenTooltip: contact.hiddenTooltip
    callTooltip: contact.callTooltip
    subtitle: Component {
        Text {
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.text2
            font.family: Theme.textFamily
            font.pixelSize: 12
            text: card.contact.subtitleRest
            leftPadding: number.visible ? number.implicitWidth : 0
            Text {
                id: number
                visible: text !== ""
                text: card.contact.number
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.monoFamily
                font.pixelSize: 11
            }
        }
    }
    additionalCallAction: contact.numbers.length > 1 ? otherNumbers : null
    onFavoriteToggled: cloud.toggleFavorite(contact.contactId)
    onHideToggled: cloud.toggleHidden(contact.contactId)
    onCallRequested: cloud.call(contact.contactId, "")

    Component {
        id: otherNumbers
        SpRoundIconButton {
            id: menuButton
            objectName: "cloud-contact-numbers"
            iconName: "arrow_drop_down"
            size: 32
            tooltip: card.contact.otherNumbersTooltip
            onClicked: numbersMenu.open()
            Popup {
                id: numbersMenu
                y: menuButton.height + 4
                padding: 6
                background: Rectangle {
                    radius: 10
                    color: Theme.colors.surface
                    border.color: Theme.colors.divider
                }
                contentItem: Column {
                    Repeater {
                        model: card.contact.numbers
                        delegate: AbstractButton {
                            id: numberItem
                            required property string modelData
                            required property int index
                            objectName: "cloud-contact-number-" + modelData
                            text: modelData
                            padding: 8
                            contentItem: Text {
                                text: numberItem.text
                                textFormat: Text.PlainText
                                color: Theme.colors.text
                                font.family: Theme.monoFamily
                                font.pixelSize: 13
                            }
                            background: Rectangle {
                                radius: 6
                                color: numberItem.hovered ? Theme.colors.surface2 : "transparent"
                            }
                            onClicked: {
                                numbersMenu.close()
                                card.cloud.call(card.contact.contactId, modelData)
                            }
                            Accessible.role: Accessible.MenuItem
                            Accessible.name: card.contact.numberLabels[index]
                            Accessible.onPressAction: numberItem.clicked()
                        }
                    }
                }
            }
        }
    }
}
