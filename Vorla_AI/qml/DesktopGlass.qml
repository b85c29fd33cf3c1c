import QtQuick

// The glass under the panel's content: a translucent tinted fill over whatever the
// compositor shows behind the window.
Rectangle {
    required property string glass

    color: glass === "dark" ? Qt.rgba(0x1B / 255, 0x22 / 255, 0x2B / 255, 0.62)
                            : Qt.rgba(0xEF / 255, 0xED / 255, 0xF2 / 255, 0.62)
}
