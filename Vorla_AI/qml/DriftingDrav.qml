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

    component Blob: DravBlob {
        id: blob

        required property int colorIndex
        required property real widthFactor
        required property real heightFactor
        required property real xFactor
        required property real yFactor
        property bool fromBottom: false
        required property real driftX
        required property real driftY
        required property int period
        // 0 at the base place, 1 at the drifted one.
        property real swing: 0
        readonly property alias animation: swingAnimation
        readonly property real shown: drav.drift && !drav.reduceMotion ? swing : 0

        color: wash.colors.length === 5 ? wash.colors[colorIndex] : "transparent"
        visible: wash.colors.length === 5
        blurRadius: 90
        width: widthFactor * drav.width
        height: heightFactor * drav.width
        x: xFactor * drav.width + shown * driftX
        y: (fromBottom ? drav.height : 0) + yFactor * drav.width + shown * driftY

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

    Blob {
        objectName: "ellipse1"
        colorIndex: 1
        widthFactor: 0.62
        heightFactor: 0.5
        xFactor: -0.14
        yFactor: -0.22
        driftX: 60
        driftY: 40
        period: 9000
    }
    Blob {
        objectName: "ellipse2"
        colorIndex: 2
        widthFactor: 0.5
        heightFactor: 0.42
        xFactor: 0.58
        yFactor: -0.08
        driftX: -50
        driftY: 50
        period: 11000
    }
    Blob {
        objectName: "ellipse3"
        colorIndex: 3
        widthFactor: 0.6
        heightFactor: 0.46
        xFactor: 0.42
        yFactor: -0.22
        fromBottom: true
        driftX: -70
        driftY: -40
        period: 13000
    }
    Blob {
        objectName: "ellipse4"
        colorIndex: 4
        widthFactor: 0.42
        heightFactor: 0.36
        xFactor: 0.02
        yFactor: -0.18
        fromBottom: true
        driftX: 60
        driftY: -30
        period: 15000
    }

    Component.onCompleted: drift = !reduceMotion
}
