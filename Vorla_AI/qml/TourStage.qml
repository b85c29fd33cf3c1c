import QtQuick
import Vorla 1.0

// The illustration of one tour step. Every value it draws comes from TourStageFrame, which
// recomputes the frame from the time at most 30 times a second while shown (never under
// reduce motion); this view only draws it. Hidden from assistive technologies.
Item {
    id: stage

    property Onboarding onboarding
    property int step: 0
    property bool reduceMotion: false
    readonly property var frame: clock.frame
    readonly property bool holding: stage.onboarding ? stage.onboarding.holding : false

    implicitWidth: 640
    implicitHeight: 240
    Accessible.ignored: true

    TourStageFrame {
        id: clock
        objectName: "stageFrame"
        onboarding: stage.onboarding
        step: stage.step
        reduceMotion: stage.reduceMotion
        shown: stage.visible && stage.Window.window !== null && stage.Window.window.visible
    }

    // -- The mini-screen: open, move and sizes ---------------------------------------------
    Item {
        id: mini
        objectName: "miniScreen"
        visible: stage.frame.picture === "mini"
        width: 320
        height: 200
        anchors.centerIn: parent

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Style.tourScreen
            border.width: 1
            border.color: Style.tourScreenEdge
        }

        // Open: the chat panel grows behind the pill as the pointer clicks it.
        Item {
            id: openLayer
            visible: stage.frame.mode === "open"
            anchors.fill: parent
            Item {
                objectName: "openPanel"
                width: stage.frame.panelWidth || 76
                height: stage.frame.panelHeight || 16
                x: (mini.width - width) / 2
                opacity: stage.frame.panelOpacity || 0
                clip: true
                Rectangle {
                    y: -14
                    width: parent.width
                    height: parent.height + 14
                    radius: 14
                    border.width: 1
                    border.color: Style.tourPanelEdge
                    gradient: Gradient {
                        GradientStop { position: 0; color: Style.morningBase }
                        GradientStop { position: 1; color: Style.morningGlow }
                    }
                }
            }
            TourPill {
                x: (mini.width - width) / 2
                markScale: stage.frame.markScale || 1
            }
        }

        // Move: the pill is dragged from the top to the right edge.
        Item {
            visible: stage.frame.mode === "move"
            anchors.fill: parent
            Item {
                objectName: "movePill"
                width: stage.frame.pillWidth || 76
                height: stage.frame.pillHeight || 16
                x: (stage.frame.pillX || 0) - width / 2
                y: (stage.frame.pillY || 0) - height / 2
                Rectangle {
                    anchors.fill: parent
                    radius: stage.frame.pillRadius || 1
                    color: Style.band
                }
                VorlaMark {
                    anchors.centerIn: parent
                    size: 8
                    color: Style.bandInk
                    working: false
                    spread: 0
                }
            }
        }

        // Sizes: Compact, Large and Full in turn.
        Item {
            visible: stage.frame.mode === "sizes"
            anchors.fill: parent
            Rectangle {
                objectName: "sizesPanel"
                width: stage.frame.panelWidth || 92
                height: stage.frame.panelHeight || 92
                x: (mini.width - width) / 2
                y: stage.frame.panelTop || 0
                radius: stage.frame.panelRadius || 12
                border.width: 1
                border.color: Style.tourPanelEdge
                gradient: Gradient {
                    GradientStop { position: 0; color: Style.morningBase }
                    GradientStop { position: 1; color: Style.morningGlow }
                }
                // A spring of response 0.45 s and damping 0.85 settles like this ease-out.
                Behavior on width {
                    enabled: !stage.reduceMotion
                    NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
                }
                Behavior on height {
                    enabled: !stage.reduceMotion
                    NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    height: 14
                    radius: 7
                    color: Style.tourComposer
                }
            }
            TourPill {
                visible: stage.frame.pillShown === true
                x: (mini.width - width) / 2
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                spacing: 8
                Repeater {
                    model: [qsTr("Compact"), qsTr("Large"), qsTr("Full")]
                    delegate: Rectangle {
                        required property int index
                        required property string modelData
                        width: sizeLabel.implicitWidth + 16
                        height: sizeLabel.implicitHeight + 6
                        radius: height / 2
                        readonly property bool current: index === stage.frame.sizeIndex
                        color: current ? Style.tourSizeMarker : "transparent"
                        opacity: current ? 1 : 0.5
                        Text {
                            id: sizeLabel
                            anchors.centerIn: parent
                            text: modelData
                            color: Style.lightGlass.ink
                            font.family: "Instrument Sans"
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }

        TourPointer {
            objectName: "pointer"
            visible: stage.frame.mode === "open" || stage.frame.mode === "move"
            cx: stage.frame.pointerX || 0
            cy: stage.frame.pointerY || 0
            pressed: stage.frame.pressed === true
            opacity: stage.frame.pointerOpacity === undefined ? 1 : stage.frame.pointerOpacity
        }

        TourCheckBadge {
            objectName: "miniBadge"
            shown: stage.frame.done === true && stage.frame.mode !== "sizes"
            x: mini.width - 26 - width / 2
            y: mini.height - 26 - height / 2
        }
    }

    // -- Talk: the waveform over the Ctrl and Super keys ------------------------------------
    Column {
        objectName: "talk"
        visible: stage.frame.picture === "talk"
        anchors.centerIn: parent
        spacing: 24

        Item {
            width: bars.width
            height: 60
            anchors.horizontalCenter: parent.horizontalCenter
            Row {
                id: bars
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: 28
                    delegate: Rectangle {
                        required property int index
                        width: 5
                        height: stage.frame.bars ? stage.frame.bars[index] : 6
                        anchors.verticalCenter: parent.verticalCenter
                        radius: 2.5
                        color: stage.holding ? Style.lightGlass.accent
                                              : Qt.rgba(Style.lightGlass.ink.r, Style.lightGlass.ink.g,
                                                        Style.lightGlass.ink.b, 0.32)
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                    }
                }
            }
        }

        Item {
            width: keys.width
            height: keys.height
            anchors.horizontalCenter: parent.horizontalCenter
            // The hold's keys: the first goes down with Control in the illustration, the
            // others with Super.
            Row {
                id: keys
                objectName: "holdKeys"
                spacing: 12
                Repeater {
                    model: stage.onboarding ? stage.onboarding.holdKeys : []
                    delegate: TourKeycap {
                        required property var modelData
                        required property int index
                        symbol: modelData.symbol
                        label: modelData.label
                        pressed: index === 0 ? stage.frame.controlDown === true
                                             : stage.frame.superDown === true
                    }
                }
            }
            TourCheckBadge {
                objectName: "talkBadge"
                shown: stage.frame.done === true
                x: keys.width + 44 - width / 2
                anchors.verticalCenter: keys.verticalCenter
            }
        }
    }

    // -- Ready: the open-chat trigger blinks -----------------------------------------------
    Row {
        objectName: "readyKeys"
        visible: stage.frame.picture === "keys"
        anchors.centerIn: parent
        spacing: 12
        Repeater {
            model: stage.onboarding ? stage.onboarding.readyKeys : []
            delegate: TourKeycap {
                required property string modelData
                symbol: modelData
                pressed: stage.frame.blink === true
            }
        }
    }
}
