import QtQuick
import Vorla 1.0

// The About window's content: mark, wordmark, tagline, version, the keys, links, copyright.
Item {
    id: about

    property AboutInfo info: AboutInfo {}
    // The key that opens Vorla from any program; empty while none is bound.
    property string openTrigger: ""
    // False where the hold reaches Vorla only while an X11 app is in front.
    property bool holdEverywhere: true
    // The trigger the desktop bound to the hold; empty for the usual chord.
    property string holdTrigger: ""

    implicitWidth: 360
    implicitHeight: 440

    SystemPalette {
        id: system
    }

    // Closed with the keys of other programs' About windows, also where no window manager
    // gives it a close button.
    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: if (about.Window.window) about.Window.window.close()
    }

    readonly property color primary: system.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)

    Column {
        id: stack
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Rectangle {
            objectName: "brandTile"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 104
            height: 104
            radius: 24
            color: Style.brandTile

            VorlaMark {
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                size: 52
                color: Style.brandMark
                working: false
                spread: 0
            }
        }

        VorlaWordmark {
            anchors.horizontalCenter: parent.horizontalCenter
            markWidth: 132
            width: 132
            height: 44
            color: about.primary
        }

        AccessibleText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Your assistant, right here."
            color: about.primary
            font.family: "Instrument Sans"
            font.pixelSize: 15
            font.weight: Font.Medium
        }

        AccessibleText {
            objectName: "versionLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: about.info.versionLine
            textFormat: Text.PlainText
            color: about.secondary
            font.family: "Instrument Sans"
            font.pixelSize: 12
        }

        AccessibleText {
            objectName: "controlsHint"
            // The desktop names the open key: however long its name, the line wraps inside the
            // margins, and whatever it holds is shown as it stands, never as markup.
            width: parent.width
            text: about.info.controlsHint(about.openTrigger, about.holdEverywhere,
                                              about.holdTrigger)
            textFormat: Text.PlainText
            color: about.secondary
            font.family: "Instrument Sans"
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Row {
            objectName: "links"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24

            Repeater {
                model: [
                    { "title": "Website", "url": about.info.website },
                    { "title": "Support", "url": about.info.support },
                    { "title": "Status", "url": about.info.status }
                ]

                delegate: Text {
                    required property var modelData

                    objectName: "link-" + modelData.title
                    text: modelData.title
                    color: system.highlight
                    font.family: "Instrument Sans"
                    font.pixelSize: 13
                    font.underline: linkArea.containsMouse || activeFocus

                    // Tab walks the links in their order; Return or Space opens the focused one.
                    activeFocusOnTab: true
                    Keys.onReturnPressed: Qt.openUrlExternally(modelData.url)
                    Keys.onEnterPressed: Qt.openUrlExternally(modelData.url)
                    Keys.onSpacePressed: Qt.openUrlExternally(modelData.url)

                    Accessible.role: Accessible.Link
                    Accessible.name: modelData.title
                    Accessible.onPressAction: Qt.openUrlExternally(modelData.url)

                    MouseArea {
                        id: linkArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: Qt.openUrlExternally(parent.modelData.url)
                    }
                }
            }
        }

        AccessibleText {
            objectName: "copyright"
            width: parent.width
            text: about.info.copyright
            color: about.secondary
            font.family: "Instrument Sans"
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
