import QtQuick
import Vorla 1.0

// One key of the step illustrations: its symbol, an optional label below it, and a face that
// goes down while the key is pressed.
Item {
    id: key

    property string symbol
    property string label
    property bool pressed: false

    implicitWidth: Math.max(100, content.implicitWidth + 32)
    implicitHeight: Math.max(84, content.implicitHeight + 32)
    width: implicitWidth
    height: implicitHeight

    // Drawn as a soft rounded plate under the face; there is no blur effect in Qt Quick 6.4's
    // core, so the shadow's blur radius (6 up, 1 down) shows as its spread.
    Rectangle {
        x: key.pressed ? 0 : -1
        width: face.width + (key.pressed ? 0 : 2)
        height: face.height
        y: face.y + (key.pressed ? 1 : 4)
        radius: 14
        color: key.pressed ? Style.keycapShadowPressed : Style.keycapShadow
        Behavior on y { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        id: face
        width: key.width
        height: key.height
        y: key.pressed ? 3 : 0
        radius: 14
        color: key.pressed ? Style.keycapFacePressed : Style.keycapFace
        border.width: 1
        border.color: Style.keycapEdge
        Behavior on y { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }

        Column {
            id: content
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            spacing: 2
            Text {
                objectName: "keySymbol"
                text: key.symbol
                color: Style.lightGlass.ink
                font.pixelSize: key.label.length > 0 ? 28 : 22
                font.weight: Font.Medium
            }
            Text {
                visible: key.label.length > 0
                text: key.label
                color: Qt.rgba(Style.lightGlass.ink.r, Style.lightGlass.ink.g, Style.lightGlass.ink.b,
                               0.6)
                font.family: "Instrument Sans"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
}
