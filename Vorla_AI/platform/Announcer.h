#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// Says a text through the screen reader whatever window has the keyboard. Qt 6.4 has no
// announcement event, and Orca 43 speaks a change of a name only where the focus is: each text
// becomes a notification of its own that shows, which Orca speaks for any window. It stays
// outside every window's tree, so no view's showing or hiding (a panel that fades, a view torn
// down) ever shows it again, and it keeps its words for a reader that reads it late. Nothing is
// made while no assistive technology listens, nor for a text without words.
class Announcer final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Announcements a reader may still be reading: the older ones go.
    static constexpr int kept = 8;

    using QObject::QObject;

    static void announce(const QString& text);
    // For the views.
    Q_INVOKABLE void say(const QString& text) const { announce(text); }
};

} // namespace VorlaShell
