import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// One 36 high sidebar row: icon, label, badge and an optional trailing icon.
AbstractButton {
    id: row
    property string iconName
    property string trailingIconName
    property bool active: false
    property int badge: 0
    property color badgeColor: Theme.colors.coral

    implicitHeight: 36
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    background: Rectangle {
        radius: 9
        color: row.active ? Theme.colors.primarySoft
                          : row.hovered ? Theme.colors.surface3 : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        SpIcon {
            Layout.leftMargin: 10
            name: row.iconName
            size: 18
            color: row.active ? Theme.colors.primaryInk : Theme.colors.text2
        }
        Text {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            color: row.active ? Theme.colors.primaryInk : Theme.colors.text2
            font.family: Theme.textFamily
            font.pixelSize: 13
            font.weight: row.active ? Font.ExtraBold : Font.DemiBold
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: row.objectName + "-badge"
            visible: row.badge > 0
            implicitWidth: Math.max(18, badgeText.implicitWidth + 10)
            implicitHeight: 18
            radius: 9
            color: row.badgeColor
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: row.badge
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.textFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
            }
        }
        SpIcon {
            Layout.rightMargin: 10
            visible: row.trailingIconName !== ""
            name: row.trailingIconName
            size: 16
            color: row.active ? Theme.colors.primaryInk : Theme.colors.text2
        }
        Item {
            visible: row.trailingIconName === ""
            implicitWidth: 2
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
    // The badge's count, as it reads on screen.
    Accessible.description: badge > 0 ? String(badge) : ""
    Accessible.checkable: true
    Accessible.checked: active
    // A button completed while a screen reader listens resets its accessible check
    // state to its own (not checkable, unchecked); bind it again.
    Component.onCompleted: {
        Accessible.checkable = true
        Accessible.checked = Qt.binding(() => active)
    }
    Accessible.onPressAction: row.clicked()
}
