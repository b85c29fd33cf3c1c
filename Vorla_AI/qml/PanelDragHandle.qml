import QtQuick
import Vorla 1.0

// Puts the drag handle over its parent's area and hands its drags to the panel model.
DockDragView {
    id: handle

    required property string label
    signal activated()

    onClicked: handle.activated()

    Accessible.role: Accessible.Button
    Accessible.name: handle.label
    Accessible.description: "Drag to the top or right screen edge to dock Vorla"
    Accessible.focusable: true
    // The press action runs on the next turn, as a click would.
    // Qt 6.4's qmllint takes Qt.callLater for a property.
    Accessible.onPressAction: Qt.callLater(handle.activated) // qmllint disable type
}
