import QtQuick
import QtQuick.Controls
import Vorla 1.0

// The member's choice of background theme and glass. Writes go straight to the stored
// settings, so every open view follows.
Item {
    id: picker

    required property AppearanceSettings appearance

    width: 304
    implicitWidth: 304
    implicitHeight: content.implicitHeight + 48
    height: implicitHeight

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 24

        AccessibleText {
            text: "Appearance"
            color: Style.ink
            font.family: "Figtree"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }

        Column {
            spacing: 8

            AccessibleText {
                text: "Background"
                color: Style.ink
                font.family: "Instrument Sans"
                font.pixelSize: 12
                font.weight: Font.Medium
            }

            Row {
                spacing: 8

                Repeater {
                    model: picker.appearance.backgrounds

                    delegate: AbstractButton {
                        id: swatch

                        required property string modelData
                        readonly property bool selected: picker.appearance.background === modelData

                        objectName: "swatch-" + modelData
                        padding: 0
                        background: null
                        // Checked with the stored theme: the control hands its own check, and
                        // with it the check box role, to a screen reader. Exclusive, a press on
                        // the chosen one keeps it.
                        checkable: true
                        autoExclusive: true
                        checked: selected
                        onClicked: picker.appearance.choose(modelData)

                        Accessible.role: Accessible.CheckBox
                        Accessible.name: picker.appearance.title(modelData) + " background"
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.selected: selected
                        Accessible.onPressAction: picker.appearance.choose(modelData)
                        Accessible.onToggleAction: picker.appearance.choose(modelData)

                        contentItem: Column {
                            spacing: 8

                            Item {
                                width: 56
                                height: 40
                                anchors.horizontalCenter: parent.horizontalCenter

                                DesktopGlass {
                                    anchors.fill: parent
                                    radius: 8
                                    visible: swatch.modelData === "desktop"
                                    glass: picker.appearance.glass
                                }

                                DravWash {
                                    anchors.fill: parent
                                    cornerRadius: 8
                                    visible: swatch.modelData !== "desktop"
                                    background: swatch.modelData
                                }

                                CheckMark {
                                    objectName: "checkmark"
                                    anchors.centerIn: parent
                                    visible: swatch.selected
                                }
                            }

                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: picker.appearance.title(swatch.modelData)
                                color: Style.ink
                                font.family: "Instrument Sans"
                                font.pixelSize: 10
                            }
                        }
                    }
                }
            }
        }

        Row {
            objectName: "glassControl"
            spacing: 0

            Accessible.role: Accessible.PageTabList
            Accessible.name: "Glass"

            Repeater {
                model: picker.appearance.glasses

                delegate: Button {
                    required property string modelData

                    objectName: "glass-" + modelData
                    text: picker.appearance.title(modelData)
                    // Exclusive, as the swatches: a press on the chosen glass keeps it checked.
                    checkable: true
                    autoExclusive: true
                    checked: picker.appearance.glass === modelData
                    font.family: "Instrument Sans"
                    font.pixelSize: 12
                    onClicked: picker.appearance.glass = modelData
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onPressAction: picker.appearance.glass = modelData
                    Accessible.onToggleAction: picker.appearance.glass = modelData
                }
            }
        }
    }
}
