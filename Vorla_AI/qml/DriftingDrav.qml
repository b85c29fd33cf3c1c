import QtQuick
import Vorla 1.0

// Four heavily blurred ellipses in a theme's wash colours over its base colour, drifting slowly
// back and forth, each with its own period. Sizes and places follow the width (the lower two
// hang from the bottom edge); the drift is a fixed number of points. Each ellipse is blurred
// once for its size: the animation moves them and redraws nothing. Decoration only.
Item {
    id: drav

    property string background: "morning"
    property bool reduceMotion: false
    // False: the ellipses rest at their base places. Set once, when the view is made, unless
    // motion is to be reduced.
    property bool drift: false

    clip: true
    Accessible.ignored: true

    DravColors {
        id: wash
        background: drav.background
    }

    Rectangle {
        objectName: "base"
        anchors.fill: parent
        color: wash.colors.length === 5 ? wash.colors[0] : "transparent"
    }

    // Frames in widths of the space (the lower two hang from the bottom edge), drift in points,
    // the period of one swing in milliseconds.
    readonly property var ellipses: [
        { w: 0.62, h: 0.5, x: -0.14, y: -0.22, bottom: false, dx: 60, dy: 40, period: 9000 },
        { w: 0.5, h: 0.42, x: 0.58, y: -0.08, bottom: false, dx: -50, dy: 50, period: 11000 },
        { w: 0.6, h: 0.46, x: 0.42, y: -0.22, bottom: true, dx: -70, dy: -40, period: 13000 },
        { w: 0.42, h: 0.36, x: 0.02, y: -0.18, bottom: true, dx: 60, dy: -30, period: 15000 }
    ]

    Repeater {
        model: drav.ellipses

        DravBlob {
            id: blob

            required property var modelData
            required property int index
            readonly property int period: modelData.period
            // 0 at the base place, 1 at the drifted one.
            property real swing
            readonly property alias animation: swingAnimation
            readonly property real shown: drav.drift && !drav.reduceMotion ? swing : 0

            objectName: "ellipse" + (index + 1)
            visible: wash.colors.length === 5
            color: wash.colors.length === 5 ? wash.colors[index + 1] : "transparent"
            blurRadius: 90
            width: modelData.w * drav.width
            height: modelData.h * drav.width
            x: modelData.x * drav.width + shown * modelData.dx
            y: (modelData.bottom ? drav.height : 0) + modelData.y * drav.width + shown * modelData.dy

            // Out and back, so every repetition runs the other way.
            SequentialAnimation on swing {
                id: swingAnimation
                running: drav.drift && !drav.reduceMotion && drav.visible
                loops: Animation.Infinite
                NumberAnimation {
                    from: 0
                    to: 1
                    duration: blob.period
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                }
                NumberAnimation {
                    from: 1
                    to: 0
                    duration: blob.period
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                }
            }
        }
    }

    Component.onCompleted: drift = !reduceMotion
}
