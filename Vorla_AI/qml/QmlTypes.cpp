#include "qml/QmlTypes.h"

#include "about/AboutInfo.h"
#include "appearance/AppearanceSettings.h"
#include "appearance/DravWash.h"
#include "appearance/ViewPalette.h"
#include "brand/VorlaMarkItem.h"
#include "brand/VorlaWordmarkItem.h"
#include "chatview/ChatViewRules.h"
#include "chatview/ChatViewState.h"
#include "chatview/SharedChatView.h"
#include "chatview/SymbolImage.h"
#include "chatview/WebChatState.h"
#include "dock/DockDragView.h"
#include "drift/DravBlob.h"
#include "model/AccessibilitySettings.h"
#include "model/Onboarding.h"
#include "notch/NotchItems.h"
#include "notch/NotchSilhouette.h"
#include "onboarding/IntroSequence.h"
#include "onboarding/TourStageFrame.h"
#include "panel/NotchViewState.h"
#include "updates/AppUpdates.h"
#include "updates/UpdateBannerActions.h"
#include "updates/UpdatePhase.h"
#include "voice/card/UnsentVoiceCard.h"
#include "voice/playback/VoicePlayback.h"
#include "voice/playback/VoicePlayers.h"
#include "webchat/StagingWebChat.h"
#include "webchat/WebSignIn.h"

#include <QtQml>

namespace VorlaShell {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;

    // The colours every view draws with: one palette per engine, which follows the member's
    // glass once the engine's owner says whose settings to read (ViewPalette::follow).
    qmlRegisterSingletonType<ViewPalette>("Vorla", 1, 0, "Style", &ViewPalette::create);
    qmlRegisterAnonymousType<PaletteColors>("Vorla", 1);

    // Docking handle, wash, brand mark and the About and appearance windows' objects.
    qmlRegisterType<DockDragView>("Vorla", 1, 0, "DockDragView");
    qmlRegisterType<DravWash>("Vorla", 1, 0, "DravWash");
    qmlRegisterType<VorlaMarkItem>("Vorla", 1, 0, "VorlaMark");
    qmlRegisterUncreatableType<AppearanceSettings>("Vorla", 1, 0, "AppearanceSettings",
                                                   QStringLiteral("made by the shell"));
    qmlRegisterType<AboutInfo>("Vorla", 1, 0, "AboutInfo");
    // Software updates: the driver the window draws and the banner's actions.
    qmlRegisterUncreatableType<AppUpdates>("Vorla", 1, 0, "AppUpdates",
                                           QStringLiteral("The update driver is made in C++."));
    qmlRegisterUncreatableMetaObject(UpdatePhase::staticMetaObject, "Vorla", 1, 0, "UpdatePhase",
                                     QStringLiteral("Names only"));
    qmlRegisterType<UpdateBannerActions>("Vorla", 1, 0, "UpdateBannerActions");

    // Voice playback: the players are made and kept per clip in C++, never by a view.
    qmlRegisterUncreatableType<VoicePlayback>("Vorla", 1, 0, "VoicePlayback",
                                              QStringLiteral("Acquired from VoicePlayers"));
    qmlRegisterSingletonType<VoicePlayers>(
        "Vorla", 1, 0, "VoicePlayers",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new VoicePlayers; });

    // The card of a voice message waiting to be sent.
    qmlRegisterType<UnsentVoiceCard>("Vorla", 1, 0, "UnsentVoiceCard");

    // Drifting backdrop and the desktop's accessibility settings.
    qmlRegisterType<DravBlob>("Vorla", 1, 0, "DravBlob");
    qmlRegisterType<DravColors>("Vorla", 1, 0, "DravColors");
    qmlRegisterUncreatableType<AccessibilitySettings>("Vorla", 1, 0, "AccessibilitySettings",
                                                      QStringLiteral("made by the shell"));

    // The chat views: surface, brand, actions and the shared web view.
    qmlRegisterType<ChatViewState>("Vorla", 1, 0, "ChatViewState");
    qmlRegisterType<SharedChatView>("Vorla", 1, 0, "SharedChatView");
    qmlRegisterType<SymbolImage>("Vorla", 1, 0, "SymbolImage");
    qmlRegisterType<VorlaWordmarkItem>("Vorla", 1, 0, "VorlaWordmarkItem");
    qmlRegisterUncreatableType<WebChatState>("Vorla", 1, 0, "WebChatState",
                                             QStringLiteral("The web chat host makes it"));
    qmlRegisterUncreatableMetaObject(ChatViewRules::staticMetaObject, "Vorla", 1, 0,
                                     "ChatViewRules", QStringLiteral("Names only"));
    // Web chat and web sign-in: owned by the panel model, read by the chat views.
    qmlRegisterUncreatableType<StagingWebChat>(
        "Vorla", 1, 0, "StagingWebChat", QStringLiteral("The panel model owns the web chat."));
    qmlRegisterUncreatableType<WebSignIn>("Vorla", 1, 0, "WebSignIn",
                                          QStringLiteral("The panel model owns the web sign-in."));
    // The notch panel's view.
    qmlRegisterType<NotchSilhouetteItem>("Vorla", 1, 0, "NotchSilhouette");
    qmlRegisterType<NotchBackdropItem>("Vorla", 1, 0, "NotchPanelBackdrop");
    qmlRegisterType<NotchShadowItem>("Vorla", 1, 0, "NotchShadow");
    qmlRegisterType<ReplyMarkItem>("Vorla", 1, 0, "ReplyMark");
    qmlRegisterType<WaveformItem>("Vorla", 1, 0, "Waveform");
    qmlRegisterUncreatableType<NotchViewState>("Vorla", 1, 0, "NotchViewState",
                                               QStringLiteral("Made by the panel controller"));
    // Onboarding tour: the tour the shell runs, its intro script and the step illustrations'
    // clock.
    qmlRegisterUncreatableType<Onboarding>("Vorla", 1, 0, "Onboarding",
                                           QStringLiteral("The tour is made by the panel model."));
    qmlRegisterType<IntroSequence>("Vorla", 1, 0, "IntroSequence");
    qmlRegisterType<TourStageFrame>("Vorla", 1, 0, "TourStageFrame");
}

} // namespace VorlaShell
