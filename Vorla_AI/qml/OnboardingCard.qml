import QtQuick
import QtQuick.Controls.Basic
import Vorla 1.0

// The tour's five-step card: the step's illustration, the progress dots, the title and
// instruction, the primary button (Return) and "Skip tour" (Escape). What the buttons do and
// every text come from the tour; the card only presents them.
Item {
    id: card

    property Onboarding onboarding
    property bool reduceMotion: false
    // The tour always uses the light palette.
    property bool dark: false
    readonly property PaletteColors colors: dark ? Style.darkGlass : Style.lightGlass
    readonly property color ink: colors.ink
    readonly property color secondaryInk: colors.secondaryInk
    readonly property color buttonFill: colors.buttonFill
    readonly property color buttonLabel: colors.buttonLabel

    readonly property int step: onboarding ? onboarding.step : 0

    width: 640
    height: column.implicitHeight
    // A finished tour takes no more input while its window fades out.
    enabled: onboarding !== null && !onboarding.finished

    // Return is the primary action unless "Skip tour" has the keyboard: a focused button takes
    // the key itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: card.enabled && card.visible && !skip.activeFocus
        onActivated: card.onboarding.primaryAction()
    }
    Shortcut {
        sequence: "Escape"
        enabled: card.enabled && card.visible
        onActivated: card.onboarding.finish()
    }

    Column {
        id: column
        width: parent.width

        Item {
            width: parent.width
            height: 240
            clip: false
            TourStage {
                id: stage
                objectName: "stage"
                width: parent.width
                height: parent.height
                onboarding: card.onboarding
                step: card.step
                reduceMotion: card.reduceMotion
            }
        }

        Item { width: 1; height: 32 }

        TourProgress {
            objectName: "progress"
            anchors.horizontalCenter: parent.horizontalCenter
            current: card.step
            count: 5
            ink: card.ink
            reduceMotion: card.reduceMotion
        }

        Item { width: 1; height: 24 }

        // 130 high so that a one-line text and a two-line one leave the buttons where they are;
        // higher where this step's body needs more (a long desktop note), for the whole step.
        Item {
            id: texts
            objectName: "texts"
            width: parent.width
            height: Math.max(130, title.implicitHeight + textColumn.spacing
                                  + bodyRoom.implicitHeight, textColumn.implicitHeight)
            // The step's body as the instruction lays it out, also while its success shows.
            Text {
                id: bodyRoom
                visible: false
                width: 520
                text: card.onboarding ? card.onboarding.body : ""
                textFormat: Text.PlainText
                font: instruction.font
                wrapMode: Text.WordWrap
            }
            Column {
                id: textColumn
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                AccessibleText {
                    id: title
                    objectName: "title"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.onboarding ? card.onboarding.title : ""
                    color: card.ink
                    font.family: "Figtree"
                    font.pixelSize: 40
                    font.weight: Font.DemiBold
                }
                AccessibleText {
                    id: instruction
                    objectName: "instruction"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 520)
                    text: card.onboarding ? card.onboarding.instruction : ""
                    // It may name the desktop's own key for opening the chat.
                    textFormat: Text.PlainText
                    color: card.secondaryInk
                    font.family: "Instrument Sans"
                    font.pixelSize: 17
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Behavior on text {
                        enabled: !card.reduceMotion
                        SequentialAnimation {
                            NumberAnimation { target: instructionFade; property: "opacity"; to: 0; duration: 100 }
                            PropertyAction {}
                            NumberAnimation { target: instructionFade; property: "opacity"; to: 1; duration: 100 }
                        }
                    }
                    QtObject { id: instructionFade; property real opacity: 1 }
                    opacity: instructionFade.opacity
                }
            }
        }

        Button {
            id: primary
            objectName: "primaryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 240
            height: 44
            text: card.onboarding ? card.onboarding.button : ""
            // The card's keyboard starts here; Tab moves on to "Skip tour".
            focus: true
            // Qt 6.4's Press action does not click a button: the card does it, while it takes
            // input.
            Accessible.name: primary.text
            Accessible.onPressAction: if (card.enabled) card.onboarding.primaryAction()
            background: Rectangle {
                radius: 22
                color: card.buttonFill
                border.width: primary.visualFocus ? 2 : 0
                border.color: card.ink
            }
            contentItem: Text {
                text: primary.text
                color: card.buttonLabel
                font.family: "Instrument Sans"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: card.onboarding.primaryAction()
        }

        Item { width: 1; height: 16 }

        Button {
            id: skip
            objectName: "skipButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Skip tour")
            flat: true
            Accessible.name: skip.text
            Accessible.onPressAction: if (card.enabled) card.onboarding.finish()
            background: Item {}
            contentItem: Text {
                text: skip.text
                color: card.secondaryInk
                font.family: "Instrument Sans"
                font.pixelSize: 13
                font.underline: skip.visualFocus
            }
            onClicked: card.onboarding.finish()
            Keys.onReturnPressed: skip.clicked()
            Keys.onEnterPressed: skip.clicked()
        }
    }

    // A new step's illustration slides in from 24 points to the right and fades in (a fade
    // alone under reduce motion); its texts fade in. The step spring (response 0.4 s, damping
    // 0.88) is near critically damped, so an ease-out cubic of the same length stands in.
    onStepChanged: {
        stageEntry.restart()
        textEntry.restart()
    }
    ParallelAnimation {
        id: stageEntry
        NumberAnimation {
            target: stage; property: "x"; from: card.reduceMotion ? 0 : 24; to: 0
            duration: card.reduceMotion ? 0 : 400; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: stage; property: "opacity"; from: 0; to: 1
            duration: card.reduceMotion ? 200 : 400; easing.type: Easing.OutCubic
        }
    }
    NumberAnimation {
        id: textEntry
        target: textColumn; property: "opacity"; from: 0; to: 1
        duration: card.reduceMotion ? 200 : 400; easing.type: Easing.OutCubic
    }
}
