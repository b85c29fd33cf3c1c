#include "qml/QmlTypes.h"

#include "updates/AppUpdates.h"
#include "updates/UpdateBannerActions.h"
#include "updates/UpdateMarkItem.h"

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

    // Software updates: the driver the window draws, the banner's actions and the glowing mark.
    qmlRegisterUncreatableType<AppUpdates>("Vorla", 1, 0, "AppUpdates",
                                           QStringLiteral("The update driver is made in C++."));
    qmlRegisterType<UpdateBannerActions>("Vorla", 1, 0, "UpdateBannerActions");
    qmlRegisterType<UpdateMarkItem>("Vorla", 1, 0, "UpdateMark");
}

} // namespace VorlaShell
