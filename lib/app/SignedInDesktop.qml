import QtQuick
import Nembra.Softphone
import Nembra.Softphone.Screens
import Nembra.Calls
import Nembra.Avatars

// The signed-in window: the desktop frame with each section's screen and the call views, all
// bound to the shell's models. A screen's model is made when the screen appears and goes with it.
Item {
    id: root
    // The signed-in shell.
    required property var model

    SoftphoneDesktop {
        id: desktop
        readonly property var shell: root.model

        anchors.fill: parent
        model: shell.frame

        screens: ({
            "home": homeScreen,
            "contacts": contactsScreen,
            "voicemail": voicemailScreen,
            "feature-codes": featureCodesScreen,
            "settings": settingsScreen
        })
        dialInput: Component {
            DesktopIdleDialer {
                model: desktop.shell.headerDialer
            }
        }
        incomingCallView: Component {
            DesktopIncomingCallToast {
                callView: desktop.shell.callView
            }
        }
        backgroundCallView: Component {
            DesktopBackgroundCallWidget {
                callView: desktop.shell.callView
                transferPicker: desktop.shell.transferPicker
                conference: desktop.shell.conference
            }
        }
        videoCallView: Component {
            DesktopVideoCallOverlay {
                callView: desktop.shell.callView
            }
        }

        Component {
            id: homeScreen
            HomeScreen {
                id: home
                model: desktop.shell.screenModel("home", home)
                dialer: Component {
                    DesktopIdleDialer {
                        model: desktop.shell.keypadDialer
                        callView: desktop.shell.callView
                        windowHeight: desktop.height
                    }
                }
                inCallWorkspace: Component {
                    DesktopOnCallWorkspace {
                        callView: desktop.shell.callView
                        windowHeight: desktop.height
                        transferPicker: desktop.shell.transferPicker
                        conference: desktop.shell.conference
                    }
                }
            }
        }
        Component {
            id: contactsScreen
            ContactsScreen {
                id: contacts
                model: desktop.shell.screenModel("contacts", contacts)
            }
        }
        Component {
            id: voicemailScreen
            VoicemailScreen {
                id: voicemail
                model: desktop.shell.screenModel("voicemail", voicemail)
            }
        }
        Component {
            id: featureCodesScreen
            FeatureCodesScreen {
                id: featureCodes
                model: desktop.shell.screenModel("feature-codes", featureCodes)
            }
        }
        Component {
            id: settingsScreen
            SettingsScreen {
                id: settings
                model: desktop.shell.screenModel("settings", settings)
                profilePhoto: Component {
                    ProfilePhotoSettings {
                        id: photo
                        model: desktop.shell.screenModel("profile-photo", photo)
                    }
                }
                troubleshooting: Component {
                    TroubleshootingSettings {
                        id: troubleshooting
                        model: desktop.shell.screenModel("troubleshooting", troubleshooting)
                    }
                }
            }
        }
    }
}
