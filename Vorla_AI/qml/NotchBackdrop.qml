import QtQuick
import Vorla 1.0

// Glass, the theme's wash and a tint, from the back. Purely decoration: it takes no pointer
// events and is hidden from accessibility.
Item {
    id: backdrop

    required property string background
    required property string glass
    property bool reduceTransparency: false

    Accessible.ignored: true

    Rectangle {
        objectName: "solidGlass"
        anchors.fill: parent
        visible: backdrop.reduceTransparency
        color: backdrop.glass === "dark" ? "#1B222B" : "#EFEDF2"
    }

    // Made only when transparency is allowed.
    Loader {
        anchors.fill: parent
        active: !backdrop.reduceTransparency
        sourceComponent: DesktopGlass {
            objectName: "desktopGlass"
            glass: backdrop.glass
        }
    }

    DravWash {
        objectName: "wash"
        anchors.fill: parent
        visible: backdrop.background !== "desktop"
        background: backdrop.background
        opacity: backdrop.reduceTransparency ? 1.0 : 0.72
    }

    Rectangle {
        objectName: "tint"
        anchors.fill: parent
        color: backdrop.glass === "dark" ? Qt.rgba(0x0E / 255, 0x14 / 255, 0x1B / 255, 0.38)
                                         : Qt.rgba(1, 1, 1, 0.26)
    }
}
