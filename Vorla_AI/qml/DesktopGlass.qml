import QtQuick
import Vorla 1.0

// The glass under the panel's content: a translucent tinted fill over whatever the
// compositor shows behind the window.
Rectangle {
    required property string glass

    color: Style.forGlass(glass).desktopGlass
}
