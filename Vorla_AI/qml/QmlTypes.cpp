#include "qml/QmlTypes.h"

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
    // One line per type, e.g. qmlRegisterType<Waveform>("Vorla", 1, 0, "Waveform");
    // Web chat and web sign-in: owned by the panel model, read by the chat views.
    qmlRegisterUncreatableType<StagingWebChat>(
        "Vorla", 1, 0, "StagingWebChat", QStringLiteral("The panel model owns the web chat."));
    qmlRegisterUncreatableType<WebSignIn>("Vorla", 1, 0, "WebSignIn",
                                          QStringLiteral("The panel model owns the web sign-in."));
}

} // namespace VorlaShell
