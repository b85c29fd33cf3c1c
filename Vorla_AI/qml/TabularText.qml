import QtQuick

// One line of plain text whose digits all take the width of the widest one, so that a
// counting clock keeps its width. The bundled typefaces' digits are proportional and Qt 6.4
// cannot ask a font for its tabular figures: each digit is centred in a cell of its own, and
// the runs between digits are set as they are.
Item {
    id: root

    property string text
    property font font
    property color color

    implicitWidth: row.implicitWidth
    implicitHeight: metrics.height
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: root.font
    }

    function widestDigit(font) {
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return widest
    }
    readonly property real digitWidth: widestDigit(metrics.font)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            // "Listening · 1:08" sets as "Listening · ", "1", ":", "0", "8".
            model: root.text.match(/[0-9]|[^0-9]+/g) || []

            Text {
                required property string modelData
                readonly property bool digit: /^[0-9]$/.test(modelData)
                width: digit ? root.digitWidth : metrics.advanceWidth(modelData)
                horizontalAlignment: digit ? Text.AlignHCenter : Text.AlignLeft
                text: modelData
                textFormat: Text.PlainText
                font: root.font
                color: root.color
                Accessible.ignored: true
            }
        }
    }
}
