import QtQuick
import Vorla 1.0

// The tour window's root: the tour canvas over the drifting morning backdrop.
OnboardingCanvas {
    id: content

    backdrop: Component {
        DriftingDrav {
            objectName: "drifting"
            background: "morning"
            reduceMotion: content.reduceMotion
        }
    }
}
