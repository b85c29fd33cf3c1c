#include "qml/QmlTypes.h"

#include "voice/playback/VoicePlayback.h"
#include "voice/playback/VoicePlayers.h"

#include <QtQml>

namespace VorlaShell {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // One line per type, e.g. qmlRegisterType<Waveform>("Vorla", 1, 0, "Waveform");

    // Voice playback: the players are made and kept per clip in C++, never by a view.
    qmlRegisterUncreatableType<VoicePlayback>("Vorla", 1, 0, "VoicePlayback",
                                              QStringLiteral("Acquired from VoicePlayers"));
    qmlRegisterSingletonType<VoicePlayers>(
        "Vorla", 1, 0, "VoicePlayers",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new VoicePlayers; });
}

} // namespace VorlaShell
