import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Vorla 1.0

// The update window: every stage of a software update the member sees, drawn from the update
// driver's state; its two buttons call the driver. Fixed at 440 x 580.
Window {
    id: window

    required property AppUpdates updates
    // The desktop's reduce-motion setting: the mark and the backdrop keep still with it.
    property bool reduceMotion: false
    readonly property int phase: updates.phase

    width: 440
    height: 580
    minimumWidth: 440
    maximumWidth: 440
    minimumHeight: 580
    maximumHeight: 580
    // Titled and closable only: neither resized nor minimised.
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: updates.windowTitle

    // The tour's drifting morning wash, filling the window; still under reduce motion and
    // while the window is hidden.
    DriftingDrav {
        id: backdrop
        objectName: "backdrop"
        anchors.fill: parent
        background: "morning"
        reduceMotion: window.reduceMotion
        visible: window.visible
    }
    // Dragging the background moves the window.
    MouseArea {
        anchors.fill: parent
        onPressed: window.startSystemMove()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        anchors.topMargin: 56
        anchors.bottomMargin: 32
        spacing: 0

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: mark.implicitWidth - 2 * mark.glowRadius
            implicitHeight: mark.implicitHeight - 2 * mark.glowRadius
            VorlaMark {
                id: mark
                objectName: "mark"
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                size: 64
                color: Style.lightGlass.ink
                glowColor: Qt.rgba(Style.lightGlass.peach.r, Style.lightGlass.peach.g,
                                   Style.lightGlass.peach.b, 0.45)
                glowRadius: 24
                working: window.phase === UpdatePhase.Checking
                reduceMotion: window.reduceMotion
                spread: window.phase === UpdatePhase.Available ? 18
                      : window.phase === UpdatePhase.Downloading ? (1 - window.updates.progress) * 18
                      : 0
                Behavior on spread {
                    SpringAnimation { spring: 4.5; damping: 0.5; epsilon: 0.05 }
                }
            }
        }

        Item { implicitHeight: 24 }

        // The phase block: replaced on every phase change, entering from 8 px lower.
        Item {
            id: block
            Layout.fillWidth: true
            Layout.fillHeight: true

            Connections {
                target: window.updates
                function onPhaseChanged() { entrance.restart() }
            }
            ParallelAnimation {
                id: entrance
                NumberAnimation { target: blockColumn; property: "y"; from: 8; to: 0; duration: 300; easing.type: Easing.OutCubic }
                NumberAnimation { target: blockColumn; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
            }

            ColumnLayout {
                id: blockColumn
                width: parent.width
                height: parent.height
                spacing: 0

                AccessibleText {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: window.updates.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Style.lightGlass.ink
                    font.family: "Figtree"
                    font.weight: Font.DemiBold
                    font.pixelSize: 30
                }
                AccessibleText {
                    objectName: "message"
                    announced: true
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: window.updates.message
                    // The failure text comes from outside: never markup.
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Style.lightGlass.secondaryInk
                    font.family: "Instrument Sans"
                    font.pixelSize: 14
                }

                Item {
                    id: middle
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    readonly property bool showsNotes: (window.phase === UpdatePhase.Available
                                                        || window.phase === UpdatePhase.Ready)
                                                       && window.updates.notes.length > 0
                    readonly property bool showsProgress: window.phase === UpdatePhase.Downloading
                                                          || window.phase === UpdatePhase.Preparing

                    Rectangle {
                        id: notesBox
                        objectName: "notesBox"
                        visible: middle.showsNotes
                        y: 24
                        width: parent.width
                        readonly property real room: middle.height - 48
                        readonly property bool fits: noteList.implicitHeight <= room
                        height: fits ? noteList.implicitHeight : 240
                        radius: 16
                        color: Style.lightGlass.surface
                        border.width: 1
                        border.color: Style.lightGlass.hairline
                        clip: true

                        ScrollView {
                            id: scroller
                            anchors.fill: parent
                            ScrollBar.vertical.policy: notesBox.fits ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded
                            contentWidth: availableWidth

                            ColumnLayout {
                                id: noteList
                                width: scroller.availableWidth
                                spacing: 8
                                Item { implicitHeight: 16 - 8 }
                                AccessibleText {
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    text: "What’s new"
                                    color: Style.lightGlass.secondaryInk
                                    font.family: "Instrument Sans"
                                    font.weight: Font.DemiBold
                                    font.pixelSize: 12
                                }
                                Repeater {
                                    objectName: "noteRows"
                                    model: window.updates.notes
                                    delegate: RowLayout {
                                        id: noteRow
                                        required property string modelData
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 16
                                        Layout.rightMargin: 16
                                        spacing: 8
                                        Rectangle {
                                            Layout.alignment: Qt.AlignTop
                                            Layout.topMargin: (noteText.font.pixelSize * 1.2 - 6) / 2
                                            width: 6
                                            height: 6
                                            radius: 3
                                            color: Style.lightGlass.accent
                                        }
                                        AccessibleText {
                                            id: noteText
                                            objectName: "note"
                                            Layout.fillWidth: true
                                            text: noteRow.modelData
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            color: Style.lightGlass.ink
                                            font.family: "Instrument Sans"
                                            font.pixelSize: 14
                                        }
                                    }
                                }
                                Item { implicitHeight: 16 - 8 }
                            }
                        }
                    }

                    Column {
                        objectName: "progressGroup"
                        visible: middle.showsProgress
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            width: 240
                            height: 6
                            radius: 3
                            color: Qt.rgba(Style.lightGlass.ink.r, Style.lightGlass.ink.g, Style.lightGlass.ink.b, 0.12)
                            Rectangle {
                                objectName: "progressFill"
                                height: 6
                                radius: 3
                                width: Math.max(6, 240 * window.updates.progress)
                                color: Style.lightGlass.ink
                                Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                            }
                        }
                        // Digits of equal width: the percentage does not jitter as it counts.
                        TabularText {
                            objectName: "progressLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: window.updates.progressLabel
                            color: Style.lightGlass.secondaryInk
                            font.family: "Instrument Sans"
                            font.weight: Font.Medium
                            font.pixelSize: 12
                        }
                    }
                }

                // The buttons, from the top of an 80 px area.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 80
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        spacing: 12
                        Button {
                            id: primaryButton
                            objectName: "primaryButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: text.length > 0
                            text: window.updates.primaryLabel
                            Accessible.name: text
                            width: 240
                            height: 44
                            padding: 0
                            contentItem: Text {
                                text: primaryButton.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                color: Style.lightGlass.buttonLabel
                                font.family: "Instrument Sans"
                                font.weight: Font.DemiBold
                                font.pixelSize: 15
                            }
                            background: Rectangle {
                                radius: 22
                                color: Style.lightGlass.buttonFill
                            }
                            onClicked: window.updates.primaryUpdateAction()
                            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                            Keys.onReturnPressed: primaryButton.clicked()
                            Keys.onEnterPressed: primaryButton.clicked()
                            Accessible.onPressAction: if (primaryButton.enabled && primaryButton.visible) primaryButton.clicked()
                        }
                        Button {
                            id: secondaryButton
                            objectName: "secondaryButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: text.length > 0
                            text: window.updates.secondaryLabel
                            Accessible.name: text
                            flat: true
                            contentItem: Text {
                                text: secondaryButton.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                color: Style.lightGlass.secondaryInk
                                font.family: "Instrument Sans"
                                font.pixelSize: 13
                            }
                            background: Item {}
                            onClicked: window.updates.secondaryUpdateAction()
                            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                            // The focused button takes Return from the window's shortcut.
                            Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return
                                                            || event.key === Qt.Key_Enter
                            Keys.onReturnPressed: secondaryButton.clicked()
                            Keys.onEnterPressed: secondaryButton.clicked()
                            Accessible.onPressAction: if (secondaryButton.enabled && secondaryButton.visible) secondaryButton.clicked()
                        }
                    }
                }
            }
        }
    }

    // Return is the primary button, Escape the secondary one; a focused button takes Return
    // itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: primaryButton.visible
        onActivated: window.updates.primaryUpdateAction()
    }
    Shortcut {
        sequence: "Escape"
        enabled: secondaryButton.visible
        onActivated: window.updates.secondaryUpdateAction()
    }
}
