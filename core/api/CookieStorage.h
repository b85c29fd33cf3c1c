#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace VorlaCore {

// The in-memory cookie store of one APIClient. The web chat and the keychain copy of the
// session read and write it through these public calls; QNetworkCookieJar keeps them protected.
class CookieStorage final : public QNetworkCookieJar {
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookies() const { return allCookies(); }
    void setCookies(const QList<QNetworkCookie>& cookies) { setAllCookies(cookies); }
    void deleteAll() { setAllCookies({}); }
};

} // namespace VorlaCore
