import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorla 1.0

// The card of a voice message waiting to be sent: the send failure, the clip's player and
// its Discard and Retry buttons. The player view is made afresh for another clip.
Rectangle {
    id: card

    property QtObject model
    // Colours of the enclosing view's palette.
    property color tint: Style.tint
    property color secondaryInk: Style.secondaryInk
    readonly property bool shown: voice.shown

    UnsentVoiceCard {
        id: voice
        model: card.model
    }

    visible: voice.shown
    radius: 16
    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 24

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        AccessibleText {
            objectName: "voiceError"
            announced: true
            visible: voice.error.length > 0
            text: voice.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Instrument Sans"
            font.pixelSize: 11
            color: card.tint
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
        }

        RowLayout {
            spacing: 12
            Layout.alignment: Qt.AlignHCenter

            Repeater {
                // One player view per clip: a new id makes a new view and a new player.
                model: voice.shown ? [voice.clipId] : []
                delegate: VoiceAudioView {
                    required property string modelData
                    objectName: "voicePlayer"
                    clipId: modelData
                    seconds: voice.seconds
                    load: function () { return voice.clipData() }
                    tint: card.tint
                    secondaryInk: card.secondaryInk
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: true
                }
            }
            Button {
                id: discardVoice
                objectName: "discardVoice"
                text: "Discard"
                Accessible.name: text
                enabled: voice.discardEnabled
                Layout.alignment: Qt.AlignVCenter
                onClicked: voice.discard()
                // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                Keys.onReturnPressed: discardVoice.clicked()
                Keys.onEnterPressed: discardVoice.clicked()
                Accessible.onPressAction: if (discardVoice.enabled && discardVoice.visible) discardVoice.clicked()
            }
            Button {
                id: retryVoice
                objectName: "retryVoice"
                text: voice.retryTitle
                Accessible.name: text
                enabled: voice.retryEnabled
                Layout.alignment: Qt.AlignVCenter
                onClicked: voice.retry()
                // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                Keys.onReturnPressed: retryVoice.clicked()
                Keys.onEnterPressed: retryVoice.clicked()
                Accessible.onPressAction: if (retryVoice.enabled && retryVoice.visible) retryVoice.clicked()
            }
        }
    }
}
