import QtQuick
import QtQuick.Controls
import Vorla 1.0

// The notch panel's root view. Everything it shows comes from `notch` (NotchViewState); the
// panel controller sizes the window, this view places the current presentation inside it.
Item {
    id: root

    required property NotchViewState notch

    // The chat's web view waits here, above the visible area, whenever no chat shows it.
    Component.onCompleted: {
        // webChat is a QObject to the view; only the staging web chat has a parking host.
        if (root.notch.webChat && root.notch.webChat.parkingHost !== undefined) // qmllint disable type
            root.notch.webChat.parkingHost = root
    }

    // The presentation spring (response 0.32 s, damping fraction 0.86) overshoots by about
    // 0.5 % and settles in about 0.35 s: a 0.35 s cubic ease-out traces it within a point.
    // Reduce motion turns it into a 0.12 s ease-out; a chat size change is a 0.28 s ease-in-out,
    // or immediate with reduce motion.
    readonly property int frameDuration: {
        switch (root.notch.animation) {
        case NotchViewState.Spring: return 350
        case NotchViewState.EaseOut: return 120
        case NotchViewState.EaseInOut: return 280
        default: return 0
        }
    }
    readonly property int frameEasing: {
        switch (root.notch.animation) {
        case NotchViewState.Spring: return Easing.OutCubic
        case NotchViewState.EaseOut: return Easing.OutQuad
        default: return Easing.InOutQuad
        }
    }

    // The current presentation's frame on the screen. Only it animates: a new size or place of
    // the window alone leaves the panel where it is on the screen.
    property real frameLeft: root.notch.frameLeft
    property real frameTop: root.notch.frameTop
    Behavior on frameLeft { NumberAnimation { duration: root.frameDuration; easing.type: root.frameEasing } }
    Behavior on frameTop { NumberAnimation { duration: root.frameDuration; easing.type: root.frameEasing } }

    Item {
        id: panel
        objectName: "panel"
        x: root.frameLeft - root.notch.offeredLeft
        y: root.frameTop - root.notch.offeredTop
        width: root.notch.panelWidth
        height: root.notch.panelHeight
        Behavior on width { NumberAnimation { duration: root.frameDuration; easing.type: root.frameEasing } }
        Behavior on height { NumberAnimation { duration: root.frameDuration; easing.type: root.frameEasing } }

        NotchShadow {
            x: -radius
            y: -radius
            width: parent.width + 2 * radius
            height: parent.height + 2 * radius
            radius: 20
            offset: 8
            strength: root.notch.closed ? 0.1 : 0.24
            dockRight: root.notch.dockRight
            neckWidth: root.notch.neckWidth
            neckHeight: root.notch.topInset
        }

        // Closed: plain black. Open: the backdrop of the theme and the glass, the hairline
        // outline over it and, docked at the top, the black strip over the screen's edge, all
        // cut to the outline.
        NotchSilhouette {
            objectName: "closedFill"
            visible: root.notch.closed
            anchors.fill: parent
            dockRight: root.notch.dockRight
            neckWidth: root.notch.neckWidth
            neckHeight: root.notch.topInset
            fillColor: Style.band
        }
        NotchPanelBackdrop {
            objectName: "backdrop"
            visible: !root.notch.closed
            anchors.fill: parent
            dockRight: root.notch.dockRight
            neckWidth: root.notch.neckWidth
            neckHeight: root.notch.topInset
            background: root.notch.background
            glass: root.notch.glass
            opaque: root.notch.opaqueBackdrop
            hairline: Style.hairline
            stripHeight: root.notch.dockRight ? 0 : root.notch.topInset
        }

        // The content column: the listening view or the chat.
        Item {
            id: content
            objectName: "content"
            anchors.fill: parent
            anchors.bottomMargin: 16
            opacity: root.notch.closed ? 0 : 1
            visible: opacity > 0
            transform: Translate { y: root.notch.closed ? -8 : 0; Behavior on y { NumberAnimation { duration: root.frameDuration } } }
            Behavior on opacity { NumberAnimation { duration: root.frameDuration } }

            Column {
                id: listeningView
                objectName: "listeningView"
                visible: root.notch.listening
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 32
                anchors.rightMargin: 32
                anchors.topMargin: root.notch.contentTopInset + 12
                spacing: 12

                Row {
                    id: controls
                    width: parent.width
                    spacing: 8

                    Item {
                        id: discardButton
                        objectName: "discardButton"
                        width: 36
                        height: 36
                        // Reached by Tab where the panel has the keyboard; a screen reader's
                        // press does what a click does.
                        activeFocusOnTab: true
                        Keys.onSpacePressed: root.notch.closeChat()
                        Keys.onReturnPressed: root.notch.closeChat()
                        Keys.onEnterPressed: root.notch.closeChat()
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Discard voice note")
                        Accessible.onPressAction: root.notch.closeChat()
                        Text {
                            anchors.centerIn: parent
                            text: "\u2715"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Style.secondaryInk
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: "transparent"
                            border.width: 2
                            border.color: Style.accent
                            visible: discardButton.activeFocus
                        }
                        TapHandler { onTapped: root.notch.closeChat() }
                    }

                    // Its width follows the status beside it, whose digits are of equal width:
                    // the bars hold still while the clock counts.
                    Waveform {
                        id: meter
                        objectName: "levelMeter"
                        height: 36
                        width: Math.min(220, Math.max(0, controls.width - 36 - 40 - statusText.implicitWidth - 4 * 8))
                        level: root.notch.level
                        active: root.notch.recording
                        reduceMotion: root.notch.reduceMotion
                        topColor: Style.accent
                        bottomColor: Style.secondaryAccent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: accessibilityLabel
                    }

                    TabularText {
                        id: statusText
                        objectName: "listeningStatus"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.notch.listeningStatus
                        font.family: "Instrument Sans"
                        font.pixelSize: 15
                        color: Style.secondaryInk
                    }

                    Item {
                        width: Math.max(0, controls.width - discardButton.width - meter.width - statusText.implicitWidth - stopButton.width - 4 * 8)
                        height: 1
                    }

                    Rectangle {
                        id: stopButton
                        objectName: "stopButton"
                        width: 40
                        height: 40
                        radius: 20
                        color: Style.buttonFill
                        border.width: activeFocus ? 2 : 0
                        border.color: Style.accent
                        activeFocusOnTab: true
                        Keys.onSpacePressed: root.notch.stop()
                        Keys.onReturnPressed: root.notch.stop()
                        Keys.onEnterPressed: root.notch.stop()
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Stop recording and send")
                        Accessible.onPressAction: root.notch.stop()
                        Rectangle {
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            radius: 2
                            color: Style.buttonLabel
                        }
                        TapHandler { onTapped: root.notch.stop() }
                    }
                }

                AccessibleText {
                    objectName: "hint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.notch.hint
                    textFormat: Text.PlainText
                    font.family: "Instrument Sans"
                    font.pixelSize: 12
                    color: Style.secondaryInk
                }
            }
            // The chat: it takes the shared web view while shown; leaving the chat destroys
            // the surface, which parks the view again without reloading it.
            Loader {
                id: chatHost
                objectName: "chatSurfaceHost"
                active: root.notch.chat
                anchors.fill: parent
                anchors.topMargin: root.notch.contentTopInset + (root.notch.dockRight ? 0 : 12)
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                sourceComponent: ChatSurface {
                    model: root.notch.model
                    docking: root.notch.docking
                    webChat: root.notch.webChat
                    settings: root.notch.settings
                    webSignInView: signInHost
                }
            }
        }

        // The web sign-in's own view inside the chat surface's sign-in area.
        Component {
            id: signInHost

            WebSignInHost {
                views: root.notch
            }
        }

        // The top band: in every presentation while docked at the top.
        Item {
            id: topBand
            objectName: "topBand"
            visible: !root.notch.dockRight
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.notch.neckWidth
            height: root.notch.topInset
            HelpTag {
                objectName: "topBandHelpTag"
                target: topBand
                shown: bandHover.hovered && !pillDragHandle.dragging
                text: root.notch.pillText
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                ReplyMark {
                    objectName: "replyMark"
                    width: root.notch.wingWidth
                    height: root.notch.topInset
                    tourHighlight: root.notch.tourHighlight
                    working: root.notch.working
                    unreadMessages: root.notch.unreadMessages
                    replyCueStarted: root.notch.replyCueStarted
                    updatePending: root.notch.updatePending
                    hovered: root.notch.hovered
                    reduceMotion: root.notch.reduceMotion
                }
                Item { width: root.notch.cameraGap; height: 1 }
                // Fitted to the pill's body by the view state; the ellipsis is the last resort.
                Text {
                    objectName: "pillText"
                    width: root.notch.wingWidth
                    height: root.notch.topInset
                    leftPadding: root.notch.pillLinePadding
                    rightPadding: root.notch.pillLineEndPadding
                    verticalAlignment: Text.AlignVCenter
                    text: root.notch.pillLine
                    textFormat: Text.PlainText
                    font.family: "Instrument Sans"
                    font.pixelSize: root.notch.pillLineSize
                    font.weight: Font.Medium
                    color: Style.bandInk
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
            HoverHandler {
                id: bandHover
                onHoveredChanged: root.notch.setHovered(hovered)
            }
            // A press that travels drags the panel to another dock; a click opens the chat. The
            // handle is the pill's one button for a screen reader: it says what the assistant
            // is doing while it works.
            PanelDragHandle {
                id: pillDragHandle
                objectName: "pillDragHandle"
                anchors.fill: parent
                docking: root.notch.docking
                label: root.notch.working ? root.notch.statusLine : root.notch.accessibilityLabel
                onActivated: root.notch.openChat()
            }
        }

        // The right pill: docked at the right edge while the panel is closed.
        Item {
            id: rightPill
            objectName: "rightPill"
            visible: root.notch.dockRight && root.notch.closed
            anchors.fill: parent
            HelpTag {
                objectName: "rightPillHelpTag"
                target: rightPill
                shown: pillHover.hovered && !rightPillDragHandle.dragging
                text: root.notch.pillText
            }

            Column {
                anchors.centerIn: parent
                spacing: 8
                ReplyMark {
                    objectName: "rightReplyMark"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Its label is wider than the mark: as wide as the pill, but off its edges.
                    width: rightPill.width - 4
                    height: 28
                    tourHighlight: root.notch.tourHighlight
                    working: root.notch.working
                    unreadMessages: root.notch.unreadMessages
                    replyCueStarted: root.notch.replyCueStarted
                    updatePending: root.notch.updatePending
                    reduceMotion: root.notch.reduceMotion
                }
                Text {
                    visible: root.notch.working
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u2026"
                    color: Style.bandInk
                }
                Rectangle {
                    visible: !root.notch.working
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 16
                    height: 4
                    radius: 2
                    color: Style.pillRestMark
                }
            }
            HoverHandler { id: pillHover }
            PanelDragHandle {
                id: rightPillDragHandle
                objectName: "rightPillDragHandle"
                anchors.fill: parent
                docking: root.notch.docking
                label: root.notch.working ? root.notch.statusLine : root.notch.accessibilityLabel
                onActivated: root.notch.openChat()
            }
        }
    }
}
