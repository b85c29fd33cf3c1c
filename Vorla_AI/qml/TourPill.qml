import QtQuick
import Vorla 1.0

// The mini-screen's resting panel: black, square on top, rounded below, with the brand mark.
Item {
    id: pill

    property real bottomRadius: 8
    // Centred on the pill, or at its leading edge with 8 points of inset.
    property bool markCentred: false
    property real markScale: 1

    width: 76
    height: 16
    clip: true

    Rectangle {
        y: -pill.bottomRadius
        width: pill.width
        height: pill.height + pill.bottomRadius
        radius: pill.bottomRadius
        color: Style.band
    }
    VorlaMark {
        size: 8
        color: Style.bandInk
        working: false
        spread: 0
        scale: pill.markScale
        x: pill.markCentred ? (pill.width - width) / 2 : 8
        y: (pill.height - height) / 2
    }
}
