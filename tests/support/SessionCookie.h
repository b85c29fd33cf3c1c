#pragma once

#include <QNetworkCookie>
#include <QString>

namespace VorlaTest {

// The service's session cookie for `host`, as a signed-in member holds it.
inline QNetworkCookie sessionCookie(const QString& host)
{
    QNetworkCookie session("skelvane.session", "token");
    session.setDomain(host);
    session.setPath(QStringLiteral("/"));
    session.setSecure(true);
    return session;
}

} // namespace VorlaTest
