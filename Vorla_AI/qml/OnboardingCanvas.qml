import QtQuick
import Qt5Compat.GraphicalEffects
import Vorla 1.0

// The tour window's content: the backdrop revealed through a growing soft circle, the brand
// mark and tagline, the mark's flight into the resting panel, then the card. The intro script
// and its six flags live in IntroSequence; this view binds to them and animates each change.
//
// The intro's springs are drawn as eased curves of the same length: a spring of response r and
// damping near 0.85 settles without a visible overshoot, so an ease-out cubic over r stands in
// (mark 0.8 s, strands 1.1 s). The tagline's per-word blur of 10 points shows as its fade and
// rise only.
Item {
    id: canvas

    property QtObject notchModel
    property Onboarding onboarding
    // Where the flying mark ends, in this item's coordinates.
    property point landing: Qt.point(width / 2, 0)
    property bool reduceMotion: false
    // The drifting backdrop, supplied by the window.
    property Component backdrop
    // False without a compositor, where the clear window would show black: the backdrop then
    // covers the screen from the start, without the growing circle.
    property bool revealBackdrop: true
    readonly property alias intro: sequence
    readonly property real diameter: 1.6 * Math.max(width, height)
    readonly property color ink: Style.lightGlass.ink
    readonly property bool introDone: onboarding ? onboarding.introDone : false

    IntroSequence {
        id: sequence
        objectName: "intro"
        onboarding: canvas.onboarding
        // The panel model, a QObject on its way here.
        notchModel: canvas.notchModel // qmllint disable type
        reduceMotion: canvas.reduceMotion
    }
    Component.onCompleted: if (visible) sequence.start()
    onVisibleChanged: if (visible) sequence.start()
    Component.onDestruction: sequence.cancel()

    // A click anywhere cuts the intro short; after it, clicks on the canvas do nothing.
    MouseArea {
        objectName: "canvasClicks"
        anchors.fill: parent
        onClicked: sequence.canvasClicked()
    }

    // -- 1. Backdrop ---------------------------------------------------------------------
    Item {
        id: backdropLayer
        objectName: "backdropLayer"
        anchors.fill: parent
        visible: !canvas.revealBackdrop
        Loader {
            anchors.fill: parent
            sourceComponent: canvas.backdrop
        }
    }
    Item {
        id: maskLayer
        anchors.fill: parent
        visible: false
        TourRevealMask {
            objectName: "revealMask"
            diameter: canvas.diameter
            x: canvas.width / 2 - width / 2
            y: 0.45 * canvas.height - height / 2
            scale: sequence.dravIn ? 1.4 : 0.15
            Behavior on scale { NumberAnimation { duration: canvas.revealDuration; easing.type: canvas.revealEasing } }
        }
    }
    OpacityMask {
        objectName: "backdrop"
        anchors.fill: parent
        visible: canvas.revealBackdrop
        source: canvas.revealBackdrop ? backdropLayer : null
        maskSource: maskLayer
        opacity: sequence.dravIn ? 0.9 : 0
        Behavior on opacity { NumberAnimation { duration: canvas.revealDuration; easing.type: canvas.revealEasing } }
    }
    // The reveal: 2.8 s in the intro, 0.8 s when the card cuts it short; under reduce motion
    // 0.4 s and 0.3 s, easing out.
    readonly property int revealDuration: reduceMotion ? (introDone ? 300 : 400)
                                                       : (introDone ? 800 : 2800)
    readonly property int revealEasing: reduceMotion ? Easing.OutQuad : Easing.InOutQuad

    // -- 2. Mark and tagline ---------------------------------------------------------------
    Item {
        id: markLayer
        objectName: "markLayer"
        anchors.fill: parent
        visible: !canvas.introDone || sequence.markFlying
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Let’s make you shine at work.")

        Item {
            id: markBox
            readonly property point centre: sequence.markFlying
                ? canvas.landing : Qt.point(canvas.width / 2, 0.42 * canvas.height)
            width: mark.implicitWidth
            height: mark.implicitHeight
            x: centre.x - width / 2
            y: centre.y - height / 2
            scale: sequence.markFlying ? 0.18 : (sequence.markShown ? 1 : 0.6)
            opacity: sequence.markShown ? 1 : 0
            Behavior on x { enabled: sequence.markFlying; NumberAnimation { duration: 700; easing.type: Easing.InOutQuad } }
            Behavior on y { enabled: sequence.markFlying; NumberAnimation { duration: 700; easing.type: Easing.InOutQuad } }
            Behavior on scale {
                NumberAnimation {
                    duration: canvas.reduceMotion ? 400 : (sequence.markFlying ? 700 : 800)
                    easing.type: canvas.reduceMotion ? Easing.OutQuad
                                 : (sequence.markFlying ? Easing.InOutQuad : Easing.OutCubic)
                }
            }
            Behavior on opacity { NumberAnimation { duration: canvas.reduceMotion ? 400 : 800; easing.type: Easing.OutCubic } }

            DropShadow {
                anchors.fill: mark
                source: mark
                radius: 30
                samples: 61
                color: Qt.rgba(Style.peach.r, Style.peach.g, Style.peach.b,
                               sequence.markFlying ? 0 : 0.45)
                Behavior on color { ColorAnimation { duration: 700 } }
                Accessible.ignored: true
            }
            VorlaMark {
                id: mark
                objectName: "introMark"
                size: 96
                color: canvas.ink
                working: false
                spread: sequence.vorlaLocked ? 0 : 22
                Accessible.ignored: true
                Behavior on spread {
                    NumberAnimation {
                        duration: canvas.reduceMotion ? 400 : 1100
                        easing.type: canvas.reduceMotion ? Easing.OutQuad : Easing.OutCubic
                    }
                }
            }
        }

        Row {
            objectName: "tagline"
            x: canvas.width / 2 - width / 2
            y: 0.42 * canvas.height + 120 - height / 2
            opacity: sequence.markFlying ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 700; easing.type: Easing.InOutQuad } }
            Repeater {
                model: qsTr("Let’s make you shine at work.").split(" ").filter(word => word.length > 0)
                delegate: Text {
                    required property int index
                    required property string modelData
                    text: modelData + " "
                    color: canvas.ink
                    font.family: "Figtree"
                    font.pixelSize: 44
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                    opacity: sequence.lineShown ? 1 : 0
                    transform: Translate { id: rise; y: sequence.lineShown ? 0 : 8 }
                    Behavior on opacity {
                        SequentialAnimation {
                            PauseAnimation { duration: canvas.reduceMotion ? 0 : index * 90 }
                            NumberAnimation { duration: canvas.reduceMotion ? 400 : 600; easing.type: Easing.OutQuad }
                        }
                    }
                }
            }
        }
    }

    // -- 3. Card ---------------------------------------------------------------------------
    OnboardingCard {
        id: card
        objectName: "card"
        visible: sequence.cardShown
        onboarding: canvas.onboarding
        reduceMotion: canvas.reduceMotion
        // Centred at once, also as the window takes its size: only the entry's rise animates.
        x: (canvas.width - width) / 2
        y: (canvas.height - height) / 2
        transform: Translate {
            y: sequence.cardShown ? 0 : 16
            Behavior on y { NumberAnimation { duration: canvas.reduceMotion ? 300 : 800; easing.type: canvas.reduceMotion ? Easing.OutQuad : Easing.InOutQuad } }
        }
        opacity: sequence.cardShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: canvas.reduceMotion ? 300 : 800; easing.type: canvas.reduceMotion ? Easing.OutQuad : Easing.InOutQuad } }
    }
}
