import QtQuick
import Nembra.Style
import Nembra.Avatars

// The profile-photo panel on a card, as the settings page shows it.
Rectangle {
    id: sheet
    required property var model
    color: Theme.colors.background
    Rectangle {
        x: 24
        y: 24
        width: 520
        height: panel.implicitHeight + 36
        radius: 16
        color: Theme.colors.surface
        ProfilePhotoSettings {
            id: panel
            x: 18
            y: 18
            width: parent.width - 36
            model: sheet.model
        }
    }
}
