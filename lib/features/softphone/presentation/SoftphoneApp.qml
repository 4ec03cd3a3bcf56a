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

        // The page that was on show, as it looked, fading out over the new one's fade-in. The
        // picture is a window-sized image, so it exists only while the fade runs.
        Loader {
            id: leavingPage
            objectName: "leaving-page-slot"
            anchors.fill: parent
            active: false
            sourceComponent: PageSnapshot {
                objectName: "leaving-page"
            }
        }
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

    // A change of page cross-fades from a picture of the old one to the new one; the first
    // page is there at once.
    function showPage(animated) {
        pageFade.stop()
        const crossFade = animated && !Theme.reducedMotion && app.captureLeavingPage()
        if (app.model.page === "login-desktop")
            page.setSource("qrc:/Nembra/Auth/LoginDesktop.qml", { model: app.model.pageModel })
        else if (app.model.page === "softphone-desktop")
            page.setSource(app.model.shellSource, { model: app.model.pageModel })
        else
            page.setSource("qrc:/Nembra/Softphone/RestoringSession.qml")
        if (crossFade)
            pageFade.start()
    }
    function captureLeavingPage() {
        leavingPage.active = true
        if ((leavingPage.item as PageSnapshot).capture(page))
            return true
        leavingPage.active = false
        return false
    }
    ParallelAnimation {
        id: pageFade
        NumberAnimation {
            target: page
            property: "opacity"
            from: 0
            to: 1
            duration: 360
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: leavingPage
            property: "opacity"
            from: 1
            to: 0
            duration: 360
            easing.type: Easing.InCubic
        }
        onStopped: {
            page.opacity = 1
            leavingPage.active = false
        }
    }
    Connections {
        target: app.model
        function onPageChanged() { app.showPage(true) }
    }
}
