import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vorla 1.0

// The chat's offer of an update staged to install at quit: the notes (through the update
// window), a restart now, and "Later", which only hides the banner.
Rectangle {
    id: banner

    // The panel model; the banner shows exactly while it holds a staged version.
    property QtObject notchModel
    property string version: actions.version

    visible: actions.pending
    radius: 14
    color: Style.surface
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16

    // One container for assistive technologies; its buttons stay separate elements.
    readonly property string accessibleLabel: actions.accessibleLabel(banner.version)
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleLabel

    UpdateBannerActions {
        id: actions
        model: banner.notchModel
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        VorlaMark {
            size: 11
            color: Style.ink
            working: false
            spread: 0
        }
        Button {
            id: notesButton
            objectName: "notesButton"
            Layout.fillWidth: true
            // Whole pixels: a width rounded down would cut the text short.
            Layout.maximumWidth: Math.ceil(notesLabel.implicitWidth)
            flat: true
            padding: 0
            // The style widens the sides by its own amount.
            horizontalPadding: 0
            text: qsTr("A new Vorla is ready. ") + qsTr("What’s new")
            Accessible.name: text
            // The label's id sizes the button, so the style's deferred content item is made at
            // once.
            contentItem: Text { // qmllint disable deferred-property-id
                id: notesLabel
                // Two runs of fixed text: the colours are the palette's.
                textFormat: Text.StyledText
                text: "<font color=\"" + Style.ink + "\">" + qsTr("A new Vorla is ready. ")
                      + "</font><font color=\"" + Style.secondaryInk + "\"><u>"
                      + qsTr("What’s new") + "</u></font>"
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                font.family: "Instrument Sans"
                font.weight: Font.Medium
                font.pixelSize: 12
            }
            background: Item {}
            onClicked: actions.showUpdate()
            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
            Keys.onReturnPressed: notesButton.clicked()
            Keys.onEnterPressed: notesButton.clicked()
            Accessible.onPressAction: if (notesButton.enabled && notesButton.visible) notesButton.clicked()
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 4
        }
        Button {
            id: restartButton
            objectName: "restartButton"
            Layout.preferredHeight: 24
            leftPadding: 12
            rightPadding: 12
            topPadding: 0
            bottomPadding: 0
            text: qsTr("Restart")
            Accessible.name: text
            contentItem: Text {
                text: restartButton.text
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                color: Style.buttonLabel
                font.family: "Instrument Sans"
                font.weight: Font.DemiBold
                font.pixelSize: 12
            }
            background: Rectangle {
                radius: height / 2
                color: Style.buttonFill
            }
            onClicked: actions.restartToUpdate()
            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
            Keys.onReturnPressed: restartButton.clicked()
            Keys.onEnterPressed: restartButton.clicked()
            Accessible.onPressAction: if (restartButton.enabled && restartButton.visible) restartButton.clicked()
        }
        Button {
            id: laterButton
            objectName: "laterButton"
            flat: true
            padding: 2
            text: "\u2715"
            Accessible.name: qsTr("Later")
            contentItem: Text {
                text: laterButton.text
                textFormat: Text.PlainText
                color: Style.secondaryInk
                font.weight: Font.DemiBold
                font.pixelSize: 10
            }
            background: Item {}
            onClicked: actions.later()
            // Qt 6.4's buttons click only on Space, and its Press action does not click them.
            Keys.onReturnPressed: laterButton.clicked()
            Keys.onEnterPressed: laterButton.clicked()
            Accessible.onPressAction: if (laterButton.enabled && laterButton.visible) laterButton.clicked()
        }
    }
}
