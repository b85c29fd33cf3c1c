import QtQuick

// The check mark of a completed step: it grows in from nothing and fades in with the card's
// 0.2 s ease-out on completion.
Image {
    id: badge

    property bool shown: false

    source: "tour-check.svg"
    sourceSize.width: 28
    sourceSize.height: 28
    width: 28
    height: 28
    scale: shown ? 1 : 0.00001
    opacity: shown ? 1 : 0
    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
}
