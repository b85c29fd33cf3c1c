/*
 * Describes one server by scheme, host and port, and decides which redirects stay on it. Every
 * construction path ends in the private constructor, which passes the parts through QUrl so that
 * they compare equal to those of any parsed URL. The origin text travels separately, because
 * normalising would lose how it was written.
 */
#include "api/Endpoint.h"

#include "api/StagingAPI.h"

namespace VorlaCore {

namespace {

// Gives -1 for a scheme it does not know.
int defaultPort(QStringView scheme)
{
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

QString builtOriginText(const QUrl& url)
{
    // QUrl brackets an IPv6 host in its authority; the host alone has none.
    return url.scheme() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
}

// A port of -1 leaves the port out of the URL, and so out of the built origin text.
QUrl originURL(const QString& scheme, const QString& host, int port)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    return url;
}

} // namespace

Endpoint::Endpoint(const QString& scheme, const QString& host, int port)
    : Endpoint(scheme, host, port, builtOriginText(originURL(scheme, host, port)))
{
}

Endpoint::Endpoint(const QString& scheme, const QString& host, int port, QString originText)
    : m_port(port), m_originText(std::move(originText))
{
    // Reading the parts back from QUrl lower-cases them and drops IPv6 brackets; allowsRedirect()
    // relies on this for its plain comparisons.
    const QUrl url = originURL(scheme, host, port);
    m_scheme = url.scheme();
    m_host = url.host();
}

Endpoint Endpoint::service()
{
    const QUrl& origin = StagingAPI::origin();
    return Endpoint(origin.scheme(), origin.host(), origin.port(), StagingAPI::originText());
}

std::optional<Endpoint> Endpoint::fromOrigin(const QString& originText)
{
    const std::optional<QUrl> origin = StagingAPI::validatedOrigin(originText);
    if (!origin)
        return std::nullopt;
    return Endpoint(origin->scheme(), origin->host(), origin->port(), originText);
}

int Endpoint::effectivePort() const
{
    return m_port != -1 ? m_port : defaultPort(m_scheme);
}

bool Endpoint::allowsRedirect(const QUrl& target) const
{
    if (!target.isValid() || target.scheme() != m_scheme || target.host() != m_host)
        return false;
    // With https and no port on this endpoint, a target on port 443 matches, while 8443 is
    // refused.
    const int targetPort = target.port(defaultPort(target.scheme()));
    return targetPort == effectivePort();
}

} // namespace VorlaCore
