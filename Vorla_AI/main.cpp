#include "appearance/Fonts.h"
#include "config/AppIdentity.h"
#include "config/Info.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorla-ai"));
    QApplication::setOrganizationDomain(QStringLiteral("vorla.ai"));
    QApplication::setApplicationDisplayName(VorlaCore::VorlaAppIdentity::displayName());
    QApplication::setApplicationVersion(
        VorlaCore::Info::string(u"CFBundleShortVersionString", QString()));
    // A tray application: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    VorlaShell::registerFonts();
    return QApplication::exec();
}
