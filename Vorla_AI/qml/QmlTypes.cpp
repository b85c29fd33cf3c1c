#include "qml/QmlTypes.h"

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
}

} // namespace VorlaShell
