#include "qml/QmlTypes.h"

#include "notch/NotchItems.h"
#include "notch/NotchSilhouette.h"
#include "panel/NotchViewState.h"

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
    // The notch panel's view.
    qmlRegisterType<NotchSilhouetteItem>("Vorla", 1, 0, "NotchSilhouette");
    qmlRegisterType<NotchShadowItem>("Vorla", 1, 0, "NotchShadow");
    qmlRegisterType<ReplyMarkItem>("Vorla", 1, 0, "ReplyMark");
    qmlRegisterType<WaveformItem>("Vorla", 1, 0, "Waveform");
    qmlRegisterUncreatableType<NotchViewState>("Vorla", 1, 0, "NotchViewState",
                                               QStringLiteral("Made by the panel controller"));
}

} // namespace VorlaShell
