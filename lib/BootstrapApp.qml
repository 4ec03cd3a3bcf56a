import QtQuick

// Shown while the application starts.
Rectangle {
    id: root
    color: "#0B1418"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nembra"
            color: "#F2F5F7"
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Starting Nembra\u2026"
            color: "#9AA8B0"
            font.pixelSize: 15
        }
    }
}
