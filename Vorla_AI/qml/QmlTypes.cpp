#include "qml/QmlTypes.h"

#include "about/AboutInfo.h"
#include "brand/VorlaMarkItem.h"
#include "dock/DockDragView.h"
#include "onboarding/IntroSequence.h"
#include "onboarding/Onboarding.h"
#include "onboarding/TourStageFrame.h"
#include "theme/AppearanceSettings.h"
#include "theme/DravWash.h"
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

    // Docking handle, wash, brand mark and the About and appearance windows' objects.
    qmlRegisterType<DockDragView>("Vorla", 1, 0, "DockDragView");
    qmlRegisterType<DravWash>("Vorla", 1, 0, "DravWash");
    qmlRegisterType<VorlaMarkItem>("Vorla", 1, 0, "VorlaMark");
    qmlRegisterUncreatableType<AppearanceSettings>("Vorla", 1, 0, "AppearanceSettings",
                                                   QStringLiteral("made by the shell"));
    qmlRegisterType<AboutInfo>("Vorla", 1, 0, "AboutInfo");
    // Software updates: the driver the window draws, the banner's actions and the glowing mark.
    qmlRegisterUncreatableType<AppUpdates>("Vorla", 1, 0, "AppUpdates",
                                           QStringLiteral("The update driver is made in C++."));
    qmlRegisterType<UpdateBannerActions>("Vorla", 1, 0, "UpdateBannerActions");
    qmlRegisterType<UpdateMarkItem>("Vorla", 1, 0, "UpdateMark");
    // Onboarding tour: the tour the shell runs, its intro script and the step illustrations'
    // clock.
    qmlRegisterUncreatableType<Onboarding>("Vorla", 1, 0, "Onboarding",
                                           QStringLiteral("The tour is made by the panel model."));
    qmlRegisterType<IntroSequence>("Vorla", 1, 0, "IntroSequence");
    qmlRegisterType<TourStageFrame>("Vorla", 1, 0, "TourStageFrame");
}

} // namespace VorlaShell
