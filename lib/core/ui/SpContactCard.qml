import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style

// A contact with its avatar, name, subtitle and the favourite, hide and call actions.
Item {
    id: card
    property string name
    property string initials
    property Component subtitle
    property bool isFavorite: false
    property bool isHidden: false
    property bool canFavorite: true
    property bool canHide: true
    property bool canCall: true
    property Component additionalCallAction
    property string details
    property string favoriteTooltip
    property string hiddenTooltip
    property string callTooltip
    property string avatarReference
    property string userId
    signal favoriteToggled()
    signal hideToggled()
    signal callRequested()

    implicitHeight: content.implicitHeight + 28
    implicitWidth: content.implicitWidth + 28
    opacity: isHidden ? 0.6 : 1

    SpShadow {
        anchors.fill: parent
        radius: 14
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.colors.surface
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 0

        SpAvatar {
            size: 44
            initials: card.initials
            avatarReference: card.avatarReference
            userId: card.userId
        }
        Item {
            implicitWidth: 12
        }
        ColumnLayout {
            id: identity
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            HoverHandler {
                id: identityHover
            }
            Text {
                objectName: "contact-card-name"
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: card.subtitle
            }
            SpToolTip {
                text: card.details !== "" ? card.details : card.name
                visible: identityHover.hovered
            }
        }
        Item {
            implicitWidth: 8
        }
        Rectangle {
            implicitWidth: pill.implicitWidth + 6
            implicitHeight: pill.implicitHeight + 6
            radius: 99
            color: Theme.colors.surface2
            Row {
                id: pill
                x: 3
                y: 3
                SpMiniAction {
                    objectName: "contact-card-favorite"
                    iconName: card.isFavorite ? "star" : "star_border"
                    iconColor: card.isFavorite ? Theme.colors.yellow : Theme.colors.text3
                    fill: card.isFavorite ? Theme.alpha(Theme.colors.yellow, 0.15) : "transparent"
                    tooltip: Texts.favoriteTooltip(card.isFavorite, card.favoriteTooltip)
                    actionable: card.canFavorite
                    onClicked: card.favoriteToggled()
                }
                SpMiniAction {
                    objectName: "contact-card-hide"
                    iconName: "visibility_off"
                    iconColor: card.isHidden ? Theme.colors.text : Theme.colors.text3
                    fill: card.isHidden ? Theme.colors.surface : "transparent"
                    tooltip: Texts.hiddenTooltip(card.isHidden, card.hiddenTooltip)
                    actionable: card.canHide
                    onClicked: card.hideToggled()
                }
            }
        }
        Item {
            implicitWidth: 8
        }
        Loader {
            active: card.additionalCallAction !== null
            visible: active
            sourceComponent: card.additionalCallAction
            Layout.rightMargin: active ? 6 : 0
        }
        SpRoundIconButton {
            objectName: "contact-card-call"
            iconName: "phone"
            size: 36
            tooltip: Texts.callTooltip(card.name, card.callTooltip)
            actionable: card.canCall
            foregroundColor: card.canCall ? Theme.colors.primaryDeep : Theme.colors.text3
            onClicked: card.callRequested()
        }
    }
}
