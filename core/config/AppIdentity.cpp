/*
 * Reads two names of the build through Info, each with a default. The overloads without arguments
 * keep their first result and return references to it; those taking an object compute afresh from
 * the keys given.
 */
#include "config/AppIdentity.h"

#include "config/Info.h"

namespace VorlaCore {

const QString& VorlaAppIdentity::displayName()
{
    static const QString name = displayName(Info::dictionary());
    return name;
}

QString VorlaAppIdentity::displayName(const QJsonObject& info)
{
    return Info::string(info, u"CFBundleDisplayName", QStringLiteral("Vorla AI"));
}

const QString& VorlaAppIdentity::environment()
{
    static const QString name = environment(Info::dictionary());
    return name;
}

QString VorlaAppIdentity::environment(const QJsonObject& info)
{
    return Info::string(info, u"VorlaEnvironment", QStringLiteral("staging"));
}

} // namespace VorlaCore
