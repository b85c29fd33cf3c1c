import QtQuick

// A text a sighted member reads, in the accessibility tree as static text named by what it
// shows: Qt 6.4 gives a plain Text neither. A change of its text reaches a screen reader as a
// change of its name. An `announced` text (a status or an error that comes and goes) is a
// notification instead, which a screen reader reads as it appears.
Text {
    property bool announced: false

    Accessible.role: announced ? Accessible.Notification : Accessible.StaticText
    Accessible.name: text
}
