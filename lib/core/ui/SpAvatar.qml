import QtQuick
import Nembra.Style

// A person's round photo, or their initials while there is none.
Item {
    id: avatar
    property string initials
    property real size: 40
    property string avatarReference
    property string userId
    property string number

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.avatarLabel(initials)

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.colors.primarySoft
        antialiasing: true

        Text {
            objectName: "avatar-initials"
            anchors.centerIn: parent
            visible: !photo.hasPhoto
            text: avatar.initials
            textFormat: Text.PlainText
            color: Theme.colors.primaryInk
            font.family: Theme.textFamily
            font.pixelSize: Math.max(1, avatar.size * 0.36)
            font.weight: Font.Bold
            font.letterSpacing: 0.2
            Accessible.ignored: true
        }
    }
    Image {
        id: photo
        // A load without a decodable photo ends ready but empty.
        readonly property bool hasPhoto: status === Image.Ready && implicitWidth > 0
        objectName: "avatar-photo"
        anchors.fill: parent
        asynchronous: true
        cache: false
        sourceSize.width: avatar.size; sourceSize.height: avatar.size
        source: Avatars.revision >= 0
                ? Avatars.imageUrl(avatar.avatarReference, avatar.userId, avatar.number) : ""
        visible: hasPhoto
        Accessible.ignored: true
    }
}
