import QtQuick
import Nembra.Style
import Nembra.Ui

// The root view after start-up: the page by session status with a cross-fade, the animated
// theme change, and the phone-link banner under every page.
Rectangle {
    id: app
    objectName: "softphone-app"
    required property var model
    property var banner: null

    color: Theme.colors.background

    NumberAnimation {
        id: themeChange
        target: Theme
        property: "progress"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutCubic
    }
    Connections {
        target: Theme
        function onTransitionStarted() { themeChange.restart() }
    }

    Item {
        id: pages
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bannerLoader.top

        Loader {
            id: page
            objectName: app.model.page
            anchors.fill: parent
            opacity: 1
            Component.onCompleted: app.showPage(false)
        }
    }
    Loader {
        id: bannerLoader
        objectName: "phone-link-banner-slot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item && app.banner && app.banner.shown ? item.implicitHeight : 0
        active: app.banner !== null
        source: "qrc:/Nembra/Softphone/PhoneLinkBanner.qml"
        onLoaded: item.model = Qt.binding(() => app.banner)
    }

    // Only a change of page fades the new one in; the first page is there at once.
    function showPage(animated) {
        if (app.model.page === "login-desktop")
            page.setSource("qrc:/Nembra/Auth/LoginDesktop.qml", { model: app.model.pageModel })
        else if (app.model.page === "softphone-desktop")
            page.setSource(app.model.shellSource, { model: app.model.pageModel })
        else
            page.setSource("qrc:/Nembra/Softphone/RestoringSession.qml")
        if (animated)
            fadeIn.restart()
    }
    NumberAnimation {
        id: fadeIn
        target: page
        property: "opacity"
        from: Theme.reducedMotion ? 1 : 0
        to: 1
        duration: Theme.reducedMotion ? 0 : 360
        easing.type: Easing.OutCubic
    }
    Connections {
        target: app.model
        function onPageChanged() { app.showPage(true) }
    }
}
