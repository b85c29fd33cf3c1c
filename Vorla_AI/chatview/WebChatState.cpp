#include "WebChatState.h"

namespace VorlaShell {

QString WebChatState::rawValue(Control control)
{
    switch (control) {
    case Control::Search:
        return QStringLiteral("search");
    case Control::Browser:
        return QStringLiteral("browser");
    }
    return {};
}

} // namespace VorlaShell
