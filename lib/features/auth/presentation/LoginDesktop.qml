import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The window content while nobody is signed in: the form, and the showcase on wide windows.
Rectangle {
    id: screen
    objectName: "login-desktop"
    required property var model
    readonly property bool compact: model.compactLayout(height)

    color: Theme.colors.background

    function focusInitialField() {
        if (model.initialFocus === "password")
            passwordField.input.forceActiveFocus()
        else if (model.initialFocus === "first")
            firstField.input.forceActiveFocus()
    }

    Connections {
        target: screen.model
        function onFocusCleared() { screen.forceActiveFocus() }
        function onFormGenerationChanged() {
            Qt.callLater(screen.focusInitialField) // qmllint disable type
            if (!Theme.reducedMotion)
                phaseEntrance.restart()
        }
    }
    Component.onCompleted: Qt.callLater(focusInitialField) // qmllint disable type

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DesktopTitleBar {
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: formPanel
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                contentHeight: Math.max(height, form.implicitHeight + 48)
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: form
                    width: Math.min(480, formPanel.width - 48)
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: Math.max(24, (formPanel.height - implicitHeight) / 2)
                    spacing: screen.compact ? 12 : 18
                    transform: Translate {
                        id: slide
                    }

                    // A new phase's content fades in while rising by 10.
                    ParallelAnimation {
                        id: phaseEntrance
                        NumberAnimation { target: form; property: "opacity"; from: 0; to: 1; duration: 260; easing.type: Easing.OutCubic }
                        NumberAnimation { target: slide; property: "y"; from: 10; to: 0; duration: 260; easing.type: Easing.OutCubic }
                    }

                    Image {
                        objectName: "login-logo"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 228
                        Layout.preferredHeight: 40
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 228; sourceSize.height: 40
                        source: Theme.tinted("Nembra/Auth/images/nembra.svg", Theme.colors.text)
                        Accessible.name: "Nembra"
                        Accessible.role: Accessible.Graphic
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: screen.compact ? 4 : 12
                        spacing: 6
                        Text {
                            objectName: "login-title"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: screen.model.title
                            textFormat: Text.PlainText
                            color: Theme.colors.text
                            font.family: Theme.signInFamily
                            font.pixelSize: 26
                            font.weight: Font.ExtraBold
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: screen.model.subtitle
                            textFormat: Text.PlainText
                            color: Theme.colors.text2
                            font.family: Theme.signInFamily
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                        }
                    }
                    LoginField {
                        id: firstField
                        objectName: "login-username"
                        Layout.fillWidth: true
                        visible: screen.model.showFields
                        enabled: !screen.model.busy
                        label: screen.model.firstLabel
                        hint: screen.model.firstHint
                        invalid: screen.model.firstInvalid
                        text: screen.model.username
                        input.onTextEdited: screen.model.username = input.text
                        onSubmitted: (screen.model.showPassword ? passwordField : accountField).input.forceActiveFocus()
                    }
                    LoginField {
                        id: passwordField
                        objectName: "login-password"
                        Layout.fillWidth: true
                        visible: screen.model.showPassword
                        enabled: !screen.model.busy
                        label: screen.model.texts.passwordLabel
                        hint: screen.model.texts.passwordHint
                        obscured: !screen.model.passwordVisible
                        invalid: screen.model.passwordInvalid
                        text: screen.model.password
                        input.onTextEdited: screen.model.password = input.text
                        onSubmitted: accountField.input.forceActiveFocus()
                        suffix: Component {
                            AbstractButton {
                                id: toggle
                                objectName: "login-password-toggle"
                                implicitWidth: 30
                                implicitHeight: 30
                                hoverEnabled: true
                                enabled: !screen.model.busy
                                background: null
                                contentItem: SpIcon {
                                    name: screen.model.passwordVisible ? "visibility_off" : "visibility"
                                    size: 18
                                    color: Theme.colors.text2
                                }
                                onClicked: screen.model.togglePasswordVisibility()
                                Accessible.role: Accessible.Button
                                Accessible.name: screen.model.passwordToggleTooltip
                                Accessible.onPressAction: toggle.clicked()
                                SpToolTip {
                                    text: screen.model.passwordToggleTooltip
                                    visible: toggle.hovered
                                }
                            }
                        }
                    }
                    LoginField {
                        id: accountField
                        objectName: "login-account"
                        Layout.fillWidth: true
                        visible: screen.model.showFields
                        enabled: !screen.model.busy
                        label: screen.model.texts.accountLabel
                        hint: screen.model.texts.accountHint
                        invalid: screen.model.accountInvalid
                        text: screen.model.accountName
                        input.onTextEdited: screen.model.accountName = input.text
                        onSubmitted: screen.model.submitFromAccount()
                    }
                    CheckBox {
                        id: remember
                        objectName: "login-remember-me"
                        visible: screen.model.showPassword
                        enabled: !screen.model.busy
                        text: screen.model.texts.rememberMe
                        checked: screen.model.rememberMe
                        onToggled: screen.model.changeRememberMe(checked)
                        font.family: Theme.signInFamily
                        palette.text: Theme.colors.text
                        palette.base: Theme.colors.surface
                        palette.window: Theme.colors.background
                        palette.windowText: Theme.colors.text
                        palette.mid: Theme.colors.dividerStrong
                        palette.dark: Theme.colors.text2
                        palette.button: Theme.colors.surface
                        contentItem: Text {
                            leftPadding: remember.indicator.width + remember.spacing
                            text: remember.text
                            textFormat: Text.PlainText
                            color: Theme.colors.text
                            font.family: Theme.signInFamily
                            font.pixelSize: 13
                            verticalAlignment: Text.AlignVCenter
                        }
                        Accessible.name: text
                        // toggle() alone does not emit toggled(), which tells the model; a
                        // click does both.
                        Accessible.onPressAction: {
                            if (remember.enabled) {
                                remember.toggle()
                                remember.toggled()
                            }
                        }
                    }
                    Rectangle {
                        objectName: "login-error"
                        Layout.fillWidth: true
                        visible: screen.model.errorMessage !== "" && screen.model.showFields
                        implicitHeight: errorRow.implicitHeight + 20
                        radius: 10
                        color: Theme.colors.coralSoft
                        // Changing the accessible name lets screen readers hear the new text.
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: screen.model.errorMessage
                        RowLayout {
                            id: errorRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 8
                            SpIcon {
                                name: "error_outline"
                                size: 18
                                color: Theme.colors.coralInk
                            }
                            Text {
                                objectName: "login-error-text"
                                Layout.fillWidth: true
                                text: screen.model.errorMessage
                                textFormat: Text.PlainText
                                color: Theme.colors.coralInk
                                font.family: Theme.signInFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    Rectangle {
                        objectName: "login-result"
                        Layout.fillWidth: true
                        visible: screen.model.showResult
                        implicitHeight: resultRow.implicitHeight + 28
                        radius: 12
                        color: screen.model.resultIsError ? Theme.colors.coralSoft : Theme.colors.primarySoft
                        Accessible.role: Accessible.StaticText
                        Accessible.name: screen.model.resultText
                        RowLayout {
                            id: resultRow
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 12
                            SpIcon {
                                name: screen.model.resultIcon
                                size: 24
                                color: screen.model.resultIsError ? Theme.colors.coralInk : Theme.colors.primaryInk
                            }
                            Text {
                                objectName: "login-result-text"
                                Layout.fillWidth: true
                                text: screen.model.resultText
                                textFormat: Text.PlainText
                                color: screen.model.resultIsError ? Theme.colors.coralInk : Theme.colors.primaryInk
                                font.family: Theme.signInFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    LoginButton {
                        objectName: "login-main-button"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: screen.model.mainLabel
                        running: screen.model.mainRunning
                        enabled: screen.model.mainEnabled
                        onClicked: screen.model.pressMain()
                    }
                    AbstractButton {
                        id: link
                        objectName: "login-link-button"
                        Layout.alignment: Qt.AlignHCenter
                        visible: screen.model.linkLabel !== ""
                        enabled: !screen.model.busy
                        text: screen.model.linkLabel
                        hoverEnabled: true
                        background: null
                        contentItem: Text {
                            text: link.text
                            textFormat: Text.PlainText
                            color: Theme.colors.primaryDeep
                            font.family: Theme.signInFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            font.underline: link.hovered
                            opacity: link.enabled ? 1 : 0.6
                        }
                        onClicked: screen.model.pressLink()
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: if (enabled) link.clicked()
                    }
                }
            }
            LoginShowcase {
                objectName: "login-showcase"
                headline: screen.model.texts.showcaseHeadline
                body: screen.model.texts.showcaseText
                figures: screen.model.showcaseFigures
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: screen.model.showcaseVisible(screen.width)
            }
        }
    }
    Rectangle {
        objectName: "login-busy-cover"
        anchors.fill: parent
        visible: screen.model.isLoading
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }
        BusyIndicator {
            id: busyRing
            anchors.centerIn: parent
            width: 48
            height: 48
            running: parent.visible
        }
        // A server that never finishes answering must not hold the form.
        AbstractButton {
            id: cancelSignIn
            objectName: "login-cancel-button"
            anchors.top: busyRing.bottom
            anchors.topMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: 120
            implicitHeight: 40
            hoverEnabled: true
            text: screen.model.texts.cancelSignIn
            background: Rectangle {
                radius: 10
                color: cancelSignIn.hovered ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(1, 1, 1, 0.14)
                border.color: Qt.rgba(1, 1, 1, 0.5)
            }
            contentItem: Text {
                text: cancelSignIn.text
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.signInFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: screen.model.cancelSignIn()
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: cancelSignIn.clicked()
        }
    }
}
