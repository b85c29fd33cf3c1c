#include "qml/QmlTypes.h"

#include "about/AboutInfo.h"
#include "accessibility/AccessibilitySettings.h"
#include "brand/VorlaMarkItem.h"
#include "dock/DockDragView.h"
#include "drift/DravBlob.h"
#include "theme/AppearanceSettings.h"
#include "theme/DravWash.h"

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

    // Docking handle, wash, brand mark and the About and appearance windows' objects.
    qmlRegisterType<DockDragView>("Vorla", 1, 0, "DockDragView");
    qmlRegisterType<DravWash>("Vorla", 1, 0, "DravWash");
    qmlRegisterType<VorlaMarkItem>("Vorla", 1, 0, "VorlaMark");
    qmlRegisterUncreatableType<AppearanceSettings>("Vorla", 1, 0, "AppearanceSettings",
                                                   QStringLiteral("made by the shell"));
    qmlRegisterType<AboutInfo>("Vorla", 1, 0, "AboutInfo");

    // Drifting backdrop and the desktop's accessibility settings.
    qmlRegisterType<DravBlob>("Vorla", 1, 0, "DravBlob");
    qmlRegisterType<DravColors>("Vorla", 1, 0, "DravColors");
    qmlRegisterUncreatableType<AccessibilitySettings>("Vorla", 1, 0, "AccessibilitySettings",
                                                      QStringLiteral("made by the shell"));
}

} // namespace VorlaShell
