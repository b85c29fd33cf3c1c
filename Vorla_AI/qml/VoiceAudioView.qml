import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Vorla 1.0

// The player of a voice message waiting to be sent: play/pause, title, progress, time and
// the playback failure. The player belongs to the clip, not to this item: a recycled item
// given another clip id takes that clip's player.
ColumnLayout {
    id: view

    // Colours from the enclosing view's palette.
    property color tint: Style.tint
    property color peach: Style.peach
    property color secondaryInk: Style.secondaryInk
    // The recording's length as the caller knows it.
    property real seconds: 0
    // Returns the clip's WAV file as an ArrayBuffer, or throws.
    property var load: null
    property string clipId: ""
    property VoicePlayers players: VoicePlayers

    readonly property VoicePlayback playback: heldPlayer
    property VoicePlayback heldPlayer: null
    property string heldClip: ""

    readonly property bool playing: playback !== null && playback.playing
    readonly property bool loading: playback !== null && playback.loading
    readonly property real position: playback !== null ? playback.position : 0
    readonly property real duration: playback !== null ? playback.duration : 0
    readonly property string error: playback !== null ? playback.error : ""
    readonly property real total: Math.max(seconds, duration)

    function hold() {
        if (heldClip !== "")
            players.release(heldClip);
        heldClip = clipId;
        heldPlayer = clipId !== "" ? players.acquire(clipId) : null;
    }

    onClipIdChanged: hold()
    Component.onCompleted: hold()
    // Leaving the screen stops the audio.
    Component.onDestruction: {
        if (heldClip !== "")
            players.release(heldClip);
    }

    spacing: 4

    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        AbstractButton {
            id: button
            objectName: "playPauseButton"
            implicitWidth: 28
            implicitHeight: 28
            padding: 0
            enabled: !view.loading && view.playback !== null
            text: view.playing ? "Pause voice message" : "Play voice message"
            Accessible.name: text
            background: null
            onClicked: view.playback.toggle(view.load)
            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
            Keys.onReturnPressed: button.clicked()
            Keys.onEnterPressed: button.clicked()
            Accessible.onPressAction: if (button.enabled && button.visible) button.clicked()

            contentItem: Item {
                implicitWidth: 28
                implicitHeight: 28

                BusyIndicator {
                    objectName: "spinner"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    running: view.loading
                    visible: view.loading
                }

                Shape {
                    objectName: "playSymbol"
                    anchors.centerIn: parent
                    width: 14
                    height: 16
                    visible: !view.loading && !view.playing
                    ShapePath {
                        strokeWidth: -1
                        fillColor: view.tint
                        joinStyle: ShapePath.RoundJoin
                        startX: 1
                        startY: 0
                        PathLine { x: 14; y: 8 }
                        PathLine { x: 1; y: 16 }
                        PathLine { x: 1; y: 0 }
                    }
                }

                Row {
                    objectName: "pauseSymbol"
                    anchors.centerIn: parent
                    spacing: 4
                    visible: !view.loading && view.playing
                    Repeater {
                        model: 2
                        Rectangle {
                            width: 4
                            height: 15
                            radius: 1
                            color: view.tint
                        }
                    }
                }
            }
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            AccessibleText {
                text: "Voice message"
                textFormat: Text.PlainText
                font.family: "Instrument Sans"
                font.pixelSize: 12
                font.weight: Font.Medium
            }

            Rectangle {
                objectName: "progressTrack"
                Layout.fillWidth: true
                implicitHeight: 4
                radius: 2
                color: Qt.rgba(view.peach.r, view.peach.g, view.peach.b, 0.25)

                Rectangle {
                    objectName: "progressFill"
                    readonly property real value: view.duration > 0
                                                  ? Math.min(1, view.position / view.duration) : 0
                    width: parent.width * value
                    height: parent.height
                    radius: parent.radius
                    color: view.peach
                }
            }
        }

        // Digits of equal width, so the time does not jitter as it counts: each digit sits in
        // a cell as wide as the widest digit (Qt 6.4 cannot ask the font for tabular figures).
        Row {
            id: timeText
            objectName: "timeText"
            visible: view.total > 0
            readonly property string text: view.players.clockText(
                view.playing || view.position > 0 ? view.position : view.total)
            readonly property real digitWidth: Math.max(...Array.from("0123456789",
                                                         d => digitMetrics.advanceWidth(d)))
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            FontMetrics {
                id: digitMetrics
                font.family: "Instrument Sans"
                font.pixelSize: 10
            }

            Repeater {
                model: timeText.text.length
                Text {
                    readonly property string character: timeText.text.charAt(index)
                    text: character
                    width: character >= "0" && character <= "9" ? timeText.digitWidth
                                                                 : implicitWidth
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: digitMetrics.font
                    color: view.secondaryInk
                }
            }
        }
    }

    AccessibleText {
        objectName: "errorText"
        announced: true
        visible: view.error !== ""
        text: view.error
        textFormat: Text.PlainText
        font.family: "Instrument Sans"
        font.pixelSize: 10
        color: view.tint
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
