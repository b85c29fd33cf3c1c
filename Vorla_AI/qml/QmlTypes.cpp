#include "qml/QmlTypes.h"

#include "brand/VorlaMarkItem.h"
#include "chatview/ChatViewRules.h"
#include "chatview/ChatViewState.h"
#include "chatview/SharedChatView.h"
#include "chatview/SymbolImage.h"
#include "chatview/WebChatState.h"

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

    // The chat views: surface, brand, actions and the shared web view.
    qmlRegisterType<ChatViewState>("Vorla", 1, 0, "ChatViewState");
    qmlRegisterType<SharedChatView>("Vorla", 1, 0, "SharedChatView");
    qmlRegisterType<SymbolImage>("Vorla", 1, 0, "SymbolImage");
    qmlRegisterType<VorlaMarkItem>("Vorla", 1, 0, "VorlaMarkItem");
    qmlRegisterType<VorlaWordmarkItem>("Vorla", 1, 0, "VorlaWordmarkItem");
    qmlRegisterUncreatableType<WebChatState>("Vorla", 1, 0, "WebChatState",
                                             QStringLiteral("The web chat host makes it"));
    qmlRegisterUncreatableMetaObject(ChatViewRules::staticMetaObject, "Vorla", 1, 0,
                                     "ChatViewRules", QStringLiteral("Names only"));
}

} // namespace VorlaShell
