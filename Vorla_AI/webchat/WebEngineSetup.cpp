#include "webchat/WebEngineSetup.h"

#include <QtWebEngineQuick>

namespace VorlaShell {

void initializeWebEngine()
{
    QtWebEngineQuick::initialize();
}

} // namespace VorlaShell
