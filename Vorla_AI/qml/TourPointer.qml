import QtQuick

// The mini-screen's pointer, centred on (cx, cy); a press shrinks it to 0.85.
Image {
    property real cx: 0
    property real cy: 0
    property bool pressed: false

    source: "tour-pointer.svg"
    sourceSize.width: 20
    sourceSize.height: 20
    width: 20
    height: 20
    x: cx - width / 2
    y: cy - height / 2
    scale: pressed ? 0.85 : 1
}
