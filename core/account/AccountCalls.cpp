/*
 * Sends the account sign-ins and the sign-out through an APIClient and reports success or the
 * error to a callback. Each sign-in first builds its JSON body, then goes through postSignIn(),
 * which drops the body of the answer; the two social ones share a path and a body shape. Signing
 * out also changes the client, by clearing its session. The caller has to hold the returned
 * handle, since destroying it drops the callback.
 */
#include "account/AccountCalls.h"

#include "api/StagingAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VorlaCore {

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The page the service would send the member to: the origin, as configured, and "/agent".
QString callbackURL(const APIClient& client)
{
    return client.endpoint().originText() + QStringLiteral("/agent");
}

// The token travels as an object rather than a plain string, so a provider can add its own fields
// beside "token", as Apple's nonce and user do, without changing the outer shape.
QByteArray socialSignInBody(const APIClient& client, const QString& provider,
                            const QJsonObject& idToken)
{
    return compact(QJsonObject{
        {QStringLiteral("provider"), provider},
        {QStringLiteral("idToken"), idToken},
        {QStringLiteral("disableRedirect"), true},
        {QStringLiteral("callbackURL"), callbackURL(client)},
    });
}

RequestHandle postSignIn(APIClient& client, const APIPath& path, QByteArray body,
                         AccountCalls::DoneCallback done)
{
    // The body is moved into the request and done into the callback, so nothing here refers to
    // this function's locals once it has returned.
    return client.send({.method = "POST", .path = path, .body = std::move(body)},
                       [done = std::move(done)](ServiceResult<QByteArray> result) {
                           if (!result)
                               return done(std::unexpected(std::move(result.error())));
                           done({});
                       });
}

} // namespace

RequestHandle AccountCalls::signInWithGoogle(APIClient& client, const QString& idToken,
                                             DoneCallback done)
{
    const QByteArray body = socialSignInBody(client, QStringLiteral("google"),
                                             QJsonObject{{QStringLiteral("token"), idToken}});
    return postSignIn(client, StagingAPI::socialSignInPath, body, std::move(done));
}

RequestHandle AccountCalls::signInWithApple(APIClient& client, const QString& idToken,
                                            const QString& nonce,
                                            const std::optional<QString>& firstName,
                                            const std::optional<QString>& lastName,
                                            DoneCallback done)
{
    QJsonObject token{{QStringLiteral("token"), idToken}, {QStringLiteral("nonce"), nonce}};
    // With firstName "Ana" and no last name, this adds "user": {"name": {"firstName": "Ana",
    // "lastName": ""}}.
    if (firstName || lastName) {
        token.insert(QStringLiteral("user"),
                     QJsonObject{{QStringLiteral("name"),
                                  QJsonObject{
                                      {QStringLiteral("firstName"), firstName.value_or(QString())},
                                      {QStringLiteral("lastName"), lastName.value_or(QString())},
                                  }}});
    }
    const QByteArray body = socialSignInBody(client, QStringLiteral("apple"), token);
    return postSignIn(client, StagingAPI::socialSignInPath, body, std::move(done));
}

RequestHandle AccountCalls::signInWithEmail(APIClient& client, const QString& email,
                                            const QString& password, DoneCallback done)
{
    const QByteArray body = compact(
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    return postSignIn(client, StagingAPI::emailSignInPath, body, std::move(done));
}

RequestHandle AccountCalls::signOut(APIClient& client, DoneCallback done)
{
    // The callback may run after the client is gone. The QPointer is null by then, so the clearing
    // is skipped and the sign-out still counts as done.
    QPointer<APIClient> guarded(&client);
    return client.send(
        {.method = "POST", .path = StagingAPI::signOutPath, .body = QByteArray("{}")},
        [guarded, done = std::move(done)](ServiceResult<QByteArray> result) {
            // 401 means the service holds no session any more: the member is signed out
            // already, so the dead cookies go too.
            const auto* api = result ? nullptr : std::get_if<APIError>(&result.error());
            // api is null on success, because error() may be read only on a failed result, and
            // also for a failure that is not an APIError, which is passed on.
            if (result || (api && api->kind() == APIError::Kind::SignedOut)) {
                if (guarded)
                    guarded->clearSession();
                // Clearing comes before done(), so whatever the caller does next starts from the
                // cleared client.
                return done({});
            }
            done(std::unexpected(std::move(result.error())));
        });
}

} // namespace VorlaCore
