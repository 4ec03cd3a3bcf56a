import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The window content from start-up on: the loading face, the failure face with "Try again",
// and, once the services are built, the root view, with what start-up had to reset said over
// it until dismissed.
Rectangle {
    id: bootstrap
    objectName: "bootstrap-app"
    required property var model
    property var banner: null

    color: Theme.colors.background

    Loader {
        id: root
        property string shownFace
        anchors.fill: parent

        function follow() {
            if (bootstrap.model.face === shownFace)
                return
            shownFace = bootstrap.model.face
            if (shownFace === "root")
                setSource("qrc:/Nembra/Softphone/SoftphoneApp.qml",
                          { model: bootstrap.model.rootModel, banner: bootstrap.banner })
            else
                setSource("")
        }
        Component.onCompleted: follow()
        Connections {
            target: bootstrap.model
            function onChanged() { root.follow() }
        }
    }
    Rectangle {
        id: repairNotice
        objectName: "bootstrap-repair-notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 56
        z: 1
        width: Math.min(560, parent.width - 48)
        implicitHeight: noticeRow.implicitHeight + 24
        visible: bootstrap.model.face === "root" && bootstrap.model.repairNotice !== ""
        radius: 12
        color: Theme.colors.surface
        border.color: Theme.colors.yellow
        border.width: 1
        Accessible.role: Accessible.AlertMessage
        Accessible.name: bootstrap.model.repairNotice

        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            SpIcon {
                Layout.alignment: Qt.AlignTop
                name: "sync"
                size: 18
                color: Theme.colors.yellow
            }
            Text {
                Layout.fillWidth: true
                text: bootstrap.model.repairNotice
                textFormat: Text.PlainText
                color: Theme.colors.text
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            AbstractButton {
                id: dismiss
                objectName: "bootstrap-repair-dismiss"
                Layout.alignment: Qt.AlignTop
                text: bootstrap.model.texts.dismissNotice
                implicitWidth: dismissLabel.implicitWidth + 20
                implicitHeight: 28
                background: Rectangle {
                    radius: 8
                    color: dismiss.hovered ? Theme.colors.surface2 : "transparent"
                }
                contentItem: Text {
                    id: dismissLabel
                    text: dismiss.text
                    textFormat: Text.PlainText
                    color: Theme.colors.primaryDeep
                    font: Theme.labelLarge
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: bootstrap.model.dismissRepairNotice()
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: dismiss.clicked()
            }
        }
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: bootstrap.model.face !== "root"

        DesktopTitleBar {
            Layout.fillWidth: true
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "bootstrap-loading"
                anchors.centerIn: parent
                width: Math.min(440, parent.width - 48)
                visible: bootstrap.model.face === "loading"
                spacing: 14
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 64
                    implicitHeight: 64
                    radius: 18
                    color: Theme.colors.primarySoft
                    SpIcon {
                        anchors.centerIn: parent
                        name: "phone_in_talk"
                        size: 30
                        color: Theme.colors.primaryDeep
                    }
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: bootstrap.model.texts.title
                    textFormat: Text.PlainText
                    color: Theme.colors.text
                    font: Theme.headlineMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: line
                    objectName: "bootstrap-loading-line"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: bootstrap.model.loadingLine
                    textFormat: Text.PlainText
                    color: Theme.colors.text2
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Behavior on text {
                        SequentialAnimation {
                            NumberAnimation { target: line; property: "opacity"; to: 0; duration: Theme.reducedMotion ? 0 : 110 }
                            PropertyAction {}
                            NumberAnimation { target: line; property: "opacity"; to: 1; duration: Theme.reducedMotion ? 0 : 110 }
                        }
                    }
                }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: bootstrap.model.texts.title
                }
            }
            Rectangle {
                objectName: "bootstrap-failure"
                anchors.centerIn: parent
                width: Math.min(460, parent.width - 48)
                implicitHeight: failure.implicitHeight + 48
                visible: bootstrap.model.face === "failure"
                radius: 16
                color: Theme.colors.surface
                border.color: Theme.colors.divider
                ColumnLayout {
                    id: failure
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 12
                    SpIcon {
                        name: "error_outline"
                        size: 32
                        color: Theme.colors.coral
                    }
                    Text {
                        text: bootstrap.model.texts.failureTitle
                        textFormat: Text.PlainText
                        color: Theme.colors.text
                        font: Theme.titleLarge
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "bootstrap-error-message"
                        Layout.fillWidth: true
                        text: bootstrap.model.errorText
                        textFormat: Text.PlainText
                        color: Theme.colors.text2
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AbstractButton {
                        id: retry
                        objectName: "bootstrap-retry"
                        text: bootstrap.model.texts.retry
                        implicitHeight: 40
                        implicitWidth: retryRow.implicitWidth + 32
                        background: Rectangle {
                            radius: 10
                            color: Theme.colors.primary
                            opacity: retry.pressed ? 0.85 : 1
                        }
                        contentItem: Item {
                            RowLayout {
                                id: retryRow
                                anchors.centerIn: parent
                                spacing: 8
                                SpIcon {
                                    name: "refresh"
                                    size: 16
                                    color: Theme.colors.onPrimary
                                }
                                Text {
                                    text: retry.text
                                    textFormat: Text.PlainText
                                    color: Theme.colors.onPrimary
                                    font: Theme.labelLarge
                                }
                            }
                        }
                        onClicked: bootstrap.model.start()
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: retry.clicked()
                    }
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            active: bootstrap.banner !== null
            visible: active && bootstrap.banner.shown
            source: "qrc:/Nembra/Softphone/PhoneLinkBanner.qml"
            onLoaded: item.model = Qt.binding(() => bootstrap.banner)
        }
    }
}
