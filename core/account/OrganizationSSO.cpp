/*
 * Sends the company sign-on requests and judges where the sign-in window has arrived. A sign-in
 * asks discoverSSO for a provider id, passes that id to startSSO to get the address to open, and
 * then puts each page through ssoOutcome until it returns a value. Nothing is remembered between
 * these steps, so the caller carries the provider id and the e-mail address from one to the next.
 * currentSSO stands apart and asks about an existing session.
 */
#include "account/OrganizationSSO.h"

#include "api/APIError.h"

#include <QUrlQuery>

namespace VorlaCore {

using namespace literals;

const APIPath OrganizationSSO::discoverPath = "/api/organization-sso/discover"_path;
const APIPath OrganizationSSO::currentPath = "/api/organization-sso/current"_path;
const APIPath OrganizationSSO::startPath = "/api/auth/sign-in/organization-sso"_path;

Decoded<OrganizationSSO::Discovery> OrganizationSSO::Discovery::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Discovery discovery{r.optional<QString>(u"providerId")};
    return r.finish(std::move(discovery));
}

Decoded<OrganizationSSO::Redirect> OrganizationSSO::Redirect::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    const QString text = r.required<QString>(u"url");
    Redirect redirect;
    // The text is judged as a URL only while the reader is still good, so a failed read is not
    // reported as a bad URL as well.
    if (r.ok()) {
        redirect.url = QUrl(text, QUrl::StrictMode);
        // A relative address such as "/login" passes this test; its empty scheme is what makes
        // startSSO refuse it.
        if (text.isEmpty() || !redirect.url.isValid())
            r.fail({DecodeError::Kind::DataCorrupted, QStringLiteral("url"),
                    QStringLiteral("not a URL")});
    }
    return r.finish(std::move(redirect));
}

Decoded<OrganizationSSO::Current> OrganizationSSO::Current::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Current current{r.required<QString>(u"email"), r.optional<QString>(u"providerId")};
    return r.finish(std::move(current));
}

RequestHandle OrganizationSSO::discoverSSO(APIClient& client, const QString& email,
                                           ResultCallback<Discovery> done)
{
    return AccountAPI::accountRequestDecoding<Discovery>(
        client,
        {.method = "POST",
         .path = discoverPath,
         .json = QJsonObject{{QStringLiteral("email"), email}}},
        std::move(done));
}

RequestHandle OrganizationSSO::startSSO(APIClient& client, const QString& providerId,
                                        const QString& email, ResultCallback<QUrl> done)
{
    return AccountAPI::accountRequestDecoding<Redirect>(
        client,
        {.method = "POST",
         .path = startPath,
         .json = QJsonObject{{QStringLiteral("providerId"), providerId},
                             {QStringLiteral("email"), email}}},
        [done = std::move(done)](AccountResult<Redirect> redirect) {
            if (!redirect)
                return done(std::unexpected(std::move(redirect.error())));
            if (redirect->url.scheme() != QLatin1String("https"))
                return done(std::unexpected(APIError::invalidResponse()));
            done(std::move(redirect->url));
        });
}

RequestHandle OrganizationSSO::currentSSO(APIClient& client,
                                          ResultCallback<std::optional<Current>> done)
{
    return AccountAPI::accountRequestDecoding<std::optional<Current>>(
        client, {.method = "GET", .path = currentPath}, std::move(done));
}

std::optional<OrganizationSSO::Outcome> OrganizationSSO::ssoOutcome(const QUrl& returnURL,
                                                                    const QUrl& origin)
{
    // QUrl keeps hosts and schemes in lower case, so letter case cannot smuggle a foreign
    // host past this test; the user-info part is not the host.
    if (returnURL.host() != origin.host())
        return std::nullopt;
    if (returnURL.scheme() != origin.scheme())
        return std::nullopt;
    // Decoded, so that an escaped spelling of a path is judged as the path it stands for.
    const QString path = returnURL.path(QUrl::FullyDecoded);
    // Must come before the final Failed: the callback is on the service's own origin, and without
    // this test it would end the sign-in before it could redirect to its result.
    if (path.startsWith(callbackPathPrefix))
        return std::nullopt;
    if (path == QLatin1String("/"))
        return Outcome::SignedIn;
    if (path.startsWith(QLatin1String("/sso/"))) {
        const QUrlQuery query(returnURL);
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
            // Names and values are compared decoded and in exact case: /sso/acme?link=required
            // gives LinkRequired, while /sso/acme?link=no falls through to Failed.
            if (name == QLatin1String("link") && value == QLatin1String("required"))
                return Outcome::LinkRequired;
        }
    }
    // Any other page on the service's origin ends the sign-in, so the window does not stay open on
    // a page like /login.
    return Outcome::Failed;
}

} // namespace VorlaCore
