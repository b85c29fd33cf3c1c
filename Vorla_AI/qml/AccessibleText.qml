import QtQuick
import Vorla 1.0

// A text a sighted member reads, in the accessibility tree as static text named by what it
// shows: Qt 6.4 gives a plain Text neither. An `announced` text (a status or an error that comes
// and goes) is also said by the screen reader: once as it shows with words in it, and again
// when it shows other words. Only a text seen in a shown window counts: a view that is torn down
// shows its items once more as they leave their parents, outside any window.
Text {
    id: shown

    property bool announced: false
    readonly property string heard: announced && visible && Window.window !== null
                                    && Window.window.visible && /\S/.test(text) ? text : ""

    // What was said of the showing under way: made in a shown window or placed in one, a text
    // is said once.
    property string said: ""

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    function follow() {
        if (shown.heard !== "" && shown.heard !== shown.said)
            Announcer.say(shown.heard)
        shown.said = shown.heard
    }

    onHeardChanged: shown.follow()
    Component.onCompleted: shown.follow()
}
