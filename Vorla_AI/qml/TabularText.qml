import QtQuick

// One line of plain text whose digits all take the width of the font's widest digit, so a
// number that counts keeps its width and does not jitter. Qt 6.4 cannot switch on a font's
// tabular figures, so each digit sits centred in a cell of that width; the text between the
// digits keeps its own widths and kerning.
Row {
    id: root

    property string text
    property font font
    property color color

    readonly property real digitWidth: {
        // Measured again whenever the font changes.
        metrics.font
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return widest
    }

    // Read as one text, not as its pieces.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: root.font
    }

    Repeater {
        // Every digit on its own, the runs between them whole.
        model: root.text.match(/[0-9]|[^0-9]+/g) || []
        Text {
            required property string modelData
            readonly property bool digit: /^[0-9]$/.test(modelData)
            width: digit ? root.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            textFormat: Text.PlainText
            font: root.font
            color: root.color
            Accessible.ignored: true
        }
    }
}
