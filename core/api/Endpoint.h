#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace VorlaCore {

// Where a client sends its requests. Production uses the service origin; tests point a
// client at a fake service on the loopback address.
class Endpoint {
public:
    // `host` as a URL would hold it; an IPv6 address may come with or without brackets.
    // `port` -1 means the scheme's default port.
    Endpoint(const QString& scheme, const QString& host, int port = -1);

    // The configured service origin, its text kept as written.
    static Endpoint service();
    // An origin that passes the service's origin rule, its text kept as written (host case,
    // IPv6 brackets); nothing for any other text.
    static std::optional<Endpoint> fromOrigin(const QString& originText);

    const QString& scheme() const { return m_scheme; }
    // Lower case, an IPv6 address without brackets: as QUrl::host() gives it.
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    int effectivePort() const;

    // The value of the "Origin" header: scheme, "://", host and, when given, ":" and the
    // port; no trailing slash. For the service, the configured text itself.
    const QString& originText() const { return m_originText; }

    // Whether a client of this endpoint may follow a redirect to `target`: same scheme, same
    // host, and the same port, an absent port standing for the scheme's default.
    bool allowsRedirect(const QUrl& target) const;

    bool operator==(const Endpoint&) const = default;

private:
    Endpoint(const QString& scheme, const QString& host, int port, QString originText);

    QString m_scheme;
    QString m_host;
    int m_port = -1;
    QString m_originText;
};

} // namespace VorlaCore
