import QtQuick
import Vorla 1.0

// The product's name, fitted into a box of `width` by width x 28 / 88.
Item {
    id: wordmark

    property real markWidth: 88
    property color color: Style.lightGlass.ink

    implicitWidth: markWidth
    implicitHeight: markWidth * 28 / 88
    Accessible.role: Accessible.StaticText
    Accessible.name: "Vorla AI"

    Text {
        anchors.fill: parent
        text: "Vorla AI"
        color: wordmark.color
        font.family: "Figtree"
        font.weight: Font.DemiBold
        font.pixelSize: 100
        fontSizeMode: Text.Fit
        minimumPixelSize: 6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
