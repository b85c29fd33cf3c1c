#include "AboutInfo.h"

#include "keys/KeyChord.h"

#include "config/AppIdentity.h"
#include "config/Info.h"

namespace VorlaShell {

AboutInfo::AboutInfo(QObject* parent) : AboutInfo(VorlaCore::Info::dictionary(), parent) {}

AboutInfo::AboutInfo(QJsonObject info, QObject* parent) : QObject(parent), m_info(std::move(info))
{
}

QString AboutInfo::version() const
{
    return VorlaCore::Info::string(m_info, u"CFBundleShortVersionString", QStringLiteral("0.1.0"));
}

QString AboutInfo::build() const
{
    return VorlaCore::Info::string(m_info, u"CFBundleVersion", QStringLiteral("1"));
}

QString AboutInfo::environment() const
{
    return VorlaCore::VorlaAppIdentity::environment(m_info);
}

QString AboutInfo::versionLine() const
{
    return QStringLiteral("Version %1 (%2) · %3").arg(version(), build(), environment());
}

QUrl AboutInfo::website() const
{
    return link(websiteKey, defaultWebsite, QStringLiteral("https"));
}

QUrl AboutInfo::support() const
{
    return link(supportKey, defaultSupport, QStringLiteral("mailto"));
}

QUrl AboutInfo::status() const
{
    return link(statusKey, defaultStatus, QStringLiteral("https"));
}

QString AboutInfo::copyright() const
{
    return QStringLiteral("© 2026 Vorla. All rights reserved.");
}

QUrl AboutInfo::link(QStringView key, const QString& fallback, const QString& scheme) const
{
    // The link is handed to the desktop's default handler: a configured value of another
    // kind (a file, a command scheme) is never opened.
    const QUrl url(VorlaCore::Info::string(m_info, key, fallback), QUrl::StrictMode);
    const bool usable = url.isValid() && url.scheme() == scheme &&
                        (scheme == u"mailto" ? !url.path().isEmpty() : !url.host().isEmpty());
    return usable ? url : QUrl(fallback);
}

QString AboutInfo::controlsHint(const QString& openTrigger, bool holdEverywhere,
                                const QString& holdTrigger) const
{
    QString talk = QStringLiteral("Hold ") + holdName(holdTrigger) +
                   QStringLiteral(" to talk. Release to send.");
    if (!holdEverywhere)
        talk += holdOverX11Only;
    return openTrigger.isEmpty() ? talk : openTrigger + QStringLiteral(" to open. ") + talk;
}

} // namespace VorlaShell
