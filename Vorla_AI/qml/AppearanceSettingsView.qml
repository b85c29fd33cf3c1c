import QtQuick
import Vorla 1.0

// The Appearance window's content: the picker alone, sized by the picker.
AppearancePicker {
    id: view

    // "light" or "dark", for the window that hosts this view.
    readonly property string colorScheme: appearance.colorScheme

    // Closed from the keyboard too, also where no window manager gives it a close button.
    Shortcut {
        sequences: ["Escape", StandardKey.Close]
        onActivated: if (view.Window.window) view.Window.window.close()
    }
}
