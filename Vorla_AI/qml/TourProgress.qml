import QtQuick
import Vorla 1.0

// The tour's progress: one dot per step, the current one wide, the ones passed inked.
Row {
    id: progress

    property int current: 0
    property int count: 5
    property color ink: Style.lightGlass.ink
    // Step changes animate with the card's step animation; none under reduce motion.
    property bool reduceMotion: false

    spacing: 6
    height: 6

    // One element for assistive technologies; the dots are hidden from them.
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Step %1 of %2").arg(progress.current + 1).arg(progress.count)

    Repeater {
        model: Math.max(progress.count, 0)
        delegate: Rectangle {
            required property int index
            objectName: "dot" + index
            width: index === progress.current ? 18 : 6
            height: 6
            radius: 3
            color: index <= progress.current ? progress.ink
                                             : Qt.rgba(progress.ink.r, progress.ink.g,
                                                       progress.ink.b, 0.18)
            Accessible.ignored: true
            Behavior on width {
                enabled: !progress.reduceMotion
                NumberAnimation { duration: 400; easing.type: Easing.OutCubic }
            }
        }
    }
}
