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
        color: Style.forGlass(backdrop.glass).solidGlass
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
        color: Style.forGlass(backdrop.glass).glassTint
    }
}
