import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The profile-photo panel: the picture, the chosen file's name, the buttons, the progress and
// the panel's message.
ColumnLayout {
    id: panel
    objectName: "profile-photo-settings"
    required property var model
    spacing: 10

    RowLayout {
        spacing: 14
        Item {
            implicitWidth: 64
            implicitHeight: 64
            SpAvatar {
                anchors.fill: parent
                visible: panel.model.previewSource === ""
                size: 64
                initials: panel.model.initials
                userId: panel.model.userId
            }
            Rectangle {
                id: previewFrame
                anchors.fill: parent
                visible: panel.model.previewSource !== ""
                radius: 32
                clip: true
                color: Theme.colors.surface2
                Image {
                    objectName: "profile-photo-preview"
                    anchors.fill: parent
                    source: panel.model.previewSource
                    fillMode: Image.PreserveAspectCrop
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: panel.model.texts.title
                textFormat: Text.PlainText
                color: Theme.colors.text
                font.family: Theme.textFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Text {
                objectName: "profile-photo-detail"
                Layout.fillWidth: true
                text: panel.model.detailLine
                textFormat: Text.PlainText
                color: Theme.colors.text2
                font.family: Theme.textFamily
                font.pixelSize: 12
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 8
        ProfilePhotoButton {
            objectName: "profile-photo-choose"
            text: panel.model.chooseLabel
            iconName: "upload"
            enabled: panel.model.chooseEnabled
            onClicked: panel.model.choose()
        }
        ProfilePhotoButton {
            objectName: "profile-photo-save"
            visible: panel.model.hasSelection
            text: panel.model.texts.save
            prominent: true
            enabled: !panel.model.busy
            onClicked: panel.model.save()
        }
        ProfilePhotoButton {
            objectName: "profile-photo-cancel"
            visible: panel.model.hasSelection
            text: panel.model.texts.cancel
            enabled: !panel.model.busy
            onClicked: panel.model.cancel()
        }
        ProfilePhotoButton {
            objectName: "profile-photo-remove"
            visible: panel.model.showRemove
            text: panel.model.texts.remove
            destructive: true
            enabled: !panel.model.busy
            onClicked: panel.model.remove()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: panel.model.busy
        spacing: 4
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: true
            implicitHeight: 3
        }
        Text {
            objectName: "profile-photo-progress"
            text: panel.model.progressText
            textFormat: Text.PlainText
            color: Theme.colors.text2
            font.family: Theme.textFamily
            font.pixelSize: 12
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: panel.model.message !== ""
        spacing: 8
        Text {
            objectName: "profile-photo-message"
            Layout.fillWidth: true
            text: panel.model.message
            textFormat: Text.PlainText
            color: panel.model.messageIsFailure ? Theme.colors.coral : Theme.colors.green
            font.family: Theme.textFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        ProfilePhotoButton {
            objectName: "profile-photo-retry"
            visible: panel.model.showRetry
            text: panel.model.texts.retry
            onClicked: panel.model.retry()
        }
    }
}
