import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nembra.Style
import Nembra.Ui

// The feature-code reference: five cards of star codes, in two columns from 720 px. Dragging
// over the page selects its texts across cards; Ctrl+C or the context menu copies them.
Item {
    id: page
    objectName: "feature-codes"
    required property var model

    // The page's texts by piece number, for finding the one under the pointer.
    property var pieceItems: ({})
    property int anchorPiece: -1
    readonly property real pageWidth: Math.min(width - 40, 1000)
    readonly property int columns: model.columnCount(pageWidth)

    focus: true
    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            page.model.copySelection()
            event.accepted = true
        } else if (event.matches(StandardKey.SelectAll)) {
            page.model.selectAll()
            event.accepted = true
        }
    }

    function pieceAt(x, y) {
        for (const key in pieceItems) {
            const item = pieceItems[key]
            const point = item.mapFromItem(page, x, y)
            if (point.x >= 0 && point.y >= 0 && point.x <= item.width && point.y <= item.height)
                return Number(key)
        }
        return -1
    }

    Flickable {
        id: scroller
        objectName: "feature-codes-scroll"
        anchors.fill: parent
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: false
        Component.onCompleted: contentY = Math.min(page.model.scrollPosition,
                                                   Math.max(0, contentHeight - height))
        onContentYChanged: page.model.scrollPosition = contentY
        ScrollBar.vertical: ScrollBar {}

        RowLayout {
            id: content
            x: 20
            y: 20
            width: page.pageWidth
            spacing: 20
            Repeater {
                model: page.columns
                ColumnLayout {
                    id: column
                    required property int index
                    objectName: "feature-codes-column-" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    Repeater {
                        model: page.model.columnCards(column.index, page.pageWidth)
                        Item {
                            id: card
                            required property var modelData
                            objectName: "feature-code-card-" + modelData.titlePiece
                            Layout.fillWidth: true
                            implicitHeight: cardColumn.implicitHeight + 36
                            SpShadow {
                                anchors.fill: parent
                                radius: 16
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 16
                                color: Theme.colors.surface
                            }
                            ColumnLayout {
                                id: cardColumn
                                anchors.fill: parent
                                anchors.margins: 18
                                spacing: 0
                                RowLayout {
                                    Layout.bottomMargin: 12
                                    spacing: 10
                                    SpIcon {
                                        name: card.modelData.icon
                                        size: 20
                                        color: Theme.colors.primaryDeep
                                    }
                                    SelectablePiece {
                                        piece: card.modelData.titlePiece
                                        text: card.modelData.title
                                        color: Theme.colors.text
                                        font.family: Theme.textFamily
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.bottomMargin: 6
                                    spacing: 12
                                    Text {
                                        Layout.fillWidth: true
                                        text: "ACTION"
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text3
                                        font.family: Theme.textFamily
                                        font.pixelSize: 10
                                        font.weight: Font.ExtraBold
                                        font.letterSpacing: 1.1
                                    }
                                    Text {
                                        Layout.preferredWidth: 64
                                        horizontalAlignment: Text.AlignHCenter
                                        text: "CODE"
                                        textFormat: Text.PlainText
                                        color: Theme.colors.text3
                                        font.family: Theme.textFamily
                                        font.pixelSize: 10
                                        font.weight: Font.ExtraBold
                                        font.letterSpacing: 1.1
                                    }
                                }
                                Repeater {
                                    model: card.modelData.codes
                                    ColumnLayout {
                                        id: codeRow
                                        required property var modelData
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Rectangle {
                                            Layout.fillWidth: true
                                            Layout.preferredHeight: 1
                                            color: Theme.colors.divider
                                        }
                                        RowLayout {
                                            Layout.fillWidth: true
                                            Layout.topMargin: 8
                                            Layout.bottomMargin: 8
                                            spacing: 12
                                            SelectablePiece {
                                                Layout.fillWidth: true
                                                piece: codeRow.modelData.actionPiece
                                                text: codeRow.modelData.action
                                                // One line: a wrapped text's height follows its
                                                // width, which the row layout does not settle.
                                                elide: Text.ElideRight
                                                color: Theme.colors.text2
                                                font.family: Theme.textFamily
                                                font.pixelSize: 13
                                            }
                                            Rectangle {
                                                objectName: "feature-code-chip-"
                                                            + codeRow.modelData.codePiece
                                                Layout.preferredWidth: 64
                                                Layout.preferredHeight: codeText.implicitHeight + 8
                                                radius: 8
                                                color: Theme.colors.surface2
                                                SelectablePiece {
                                                    id: codeText
                                                    anchors.centerIn: parent
                                                    piece: codeRow.modelData.codePiece
                                                    text: codeRow.modelData.code
                                                    color: Theme.colors.primaryInk
                                                    font.family: Theme.monoFamily
                                                    font.pixelSize: 12
                                                    font.weight: Font.Bold
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => {
            page.forceActiveFocus()
            if (mouse.button === Qt.RightButton) {
                copyMenu.x = mouse.x
                copyMenu.y = mouse.y
                copyMenu.open()
                return
            }
            page.anchorPiece = page.pieceAt(mouse.x, mouse.y)
            if (page.anchorPiece < 0)
                page.model.clearSelection()
            else
                page.model.select(page.anchorPiece, page.anchorPiece)
        }
        onPositionChanged: mouse => {
            const focus = page.pieceAt(mouse.x, mouse.y)
            if (page.anchorPiece >= 0 && focus >= 0)
                page.model.select(page.anchorPiece, focus)
        }
        onWheel: wheel => {
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                     scroller.contentY - wheel.angleDelta.y / 2))
        }
    }

    DesktopMenu {
        id: copyMenu
        contentItem: Column {
            DesktopMenuItem {
                id: copyItem
                objectName: "feature-codes-copy"
                text: "Copy"
                enabled: page.model.hasSelection
                onClicked: {
                    copyMenu.close()
                    page.model.copySelection()
                }
            }
            DesktopMenuItem {
                id: selectAllItem
                objectName: "feature-codes-select-all"
                text: "Select All"
                onClicked: {
                    copyMenu.close()
                    page.model.selectAll()
                }
            }
        }
    }

    component SelectablePiece: Text {
        id: pieceText
        textFormat: Text.PlainText
        required property int piece
        // Read by screen readers as the text it shows.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        readonly property bool selected: page.model.hasSelection
                                         && page.model.selectionStart <= pieceText.piece
                                         && page.model.selectionEnd >= pieceText.piece
        Component.onCompleted: page.pieceItems[pieceText.piece] = pieceText
        Component.onDestruction: delete page.pieceItems[pieceText.piece]
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -1
            visible: pieceText.selected
            color: Theme.colors.primarySoft
        }
    }
}
