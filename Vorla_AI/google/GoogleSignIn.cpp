#include "google/GoogleSignIn.h"

#include "config/Info.h"
#include "json/JsonReader.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cstring>
#include <vector>

namespace VorlaShell {

namespace {

// Never log the code, the verifier, the state, a token or the secret: nor the URLs and bodies
// that carry them.
Q_LOGGING_CATEGORY(lcGoogle, "ai.vorla.desktop.google")

constexpr qsizetype verifierBytes = 32;
constexpr qsizetype stateBytes = 32;

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(qsizetype count)
{
    std::vector<quint32> words(std::size_t((count + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(count, Qt::Uninitialized);
    std::memcpy(bytes.data(), words.data(), std::size_t(count));
    return bytes;
}

// Compares in time that does not depend on where the texts first differ.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// application/x-www-form-urlencoded, and the same for a URL's query: every byte but the
// unreserved ones percent-encoded, "+" included.
QByteArray formEncoded(const QList<std::pair<QByteArray, QString>>& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += name + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace

struct GoogleSignIn::Pending {
    quint64 generation = 0;
    Done done;
    std::unique_ptr<LoopbackRedirect> redirect;
    QString redirectUri;
    QByteArray verifier;
    QByteArray state;
    VorlaCore::TimerHandle deadline;
    QPointer<QNetworkReply> reply;
    bool answerTooLarge = false;
};

GoogleSignIn::Settings GoogleSignIn::defaultSettings()
{
    const QString secret = VorlaCore::Info::string(clientSecretKey, QString());
    return Settings{
        .authorizationEndpoint =
            QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        .tokenEndpoint = QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        .clientSecret = secret.isEmpty() ? std::nullopt : std::optional<QString>(secret),
        .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
        .clock = &VorlaCore::Clock::system(),
    };
}

GoogleSignIn::GoogleSignIn(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    if (!m_settings.clock)
        m_settings.clock = &VorlaCore::Clock::system();
}

GoogleSignIn::~GoogleSignIn()
{
    // The owner is going: a sign-in under way ends without calling back into it.
    if (m_pending) {
        m_pending->done = {};
        finish(std::unexpected(Error{cancelledCode}));
    }
}

void GoogleSignIn::configure(const QString& clientId, const QString& serverClientId)
{
    m_clientId = clientId;
    // Google gives an installed application's ID token for its own client ID; naming the
    // server's client as the audience is offered to the mobile platforms only. The service
    // accepts the desktop client, so this ID is kept but not sent.
    m_serverClientId = serverClientId;
}

void GoogleSignIn::signIn(QWindow* window, Done done)
{
    Q_UNUSED(window); // the system browser shows the sign-in, not a window of ours
    if (m_pending) {
        qCInfo(lcGoogle, "a new Google sign-in cancels the one under way");
        finish(std::unexpected(Error{cancelledCode}));
    }
    const quint64 generation = ++m_generation;
    m_pending = std::make_unique<Pending>();
    m_pending->generation = generation;
    m_pending->done = std::move(done);
    m_pending->deadline = m_settings.clock->schedule(signInTimeout, [this, generation] {
        if (m_pending && m_pending->generation == generation) {
            qCInfo(lcGoogle, "the Google sign-in timed out");
            finish(std::unexpected(Error{cancelledCode}));
        }
    });

    if (m_clientId.isEmpty()) {
        qCWarning(lcGoogle, "Google sign-in has no client ID");
        return finishLater(std::unexpected(Error{notConfiguredCode}));
    }
    m_pending->redirect = std::make_unique<LoopbackRedirect>();
    if (!m_pending->redirect->listen([this](const QUrlQuery& query) { redirected(query); }))
        return finishLater(std::unexpected(Error{listenFailedCode}));
    m_pending->redirectUri = m_pending->redirect->redirectUri();
    m_pending->verifier = base64Url(randomBytes(verifierBytes));
    m_pending->state = base64Url(randomBytes(stateBytes));

    QUrl authorization = m_settings.authorizationEndpoint;
    authorization.setQuery(
        QString::fromLatin1(formEncoded({
            {"client_id", m_clientId},
            {"redirect_uri", m_pending->redirectUri},
            {"response_type", QStringLiteral("code")},
            {"scope", scope.toString()},
            {"state", QString::fromLatin1(m_pending->state)},
            {"code_challenge", QString::fromLatin1(codeChallenge(m_pending->verifier))},
            {"code_challenge_method", QStringLiteral("S256")},
        })),
        QUrl::StrictMode);
    qCInfo(lcGoogle, "Google sign-in waits for the browser on loopback port %u",
           unsigned(m_pending->redirect->port()));
    const bool opened = m_settings.openUrl && m_settings.openUrl(authorization);
    if (!m_pending || m_pending->generation != generation)
        return;
    if (!opened) {
        qCWarning(lcGoogle, "the browser could not be opened for the Google sign-in");
        return finishLater(std::unexpected(Error{browserFailedCode}));
    }
}

void GoogleSignIn::signOut()
{
    // Nothing of a finished sign-in is kept; only one under way has something to forget.
    if (m_pending) {
        qCInfo(lcGoogle, "signing out cancels the Google sign-in under way");
        finish(std::unexpected(Error{cancelledCode}));
    }
}

quint16 GoogleSignIn::redirectPort() const
{
    return m_pending && m_pending->redirect ? m_pending->redirect->port() : 0;
}

QByteArray GoogleSignIn::codeChallenge(const QByteArray& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

void GoogleSignIn::redirected(const QUrlQuery& query)
{
    if (!m_pending)
        return;
    const QStringList states =
        query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.size() != 1 || !sameSecret(states.front().toUtf8(), m_pending->state)) {
        qCWarning(lcGoogle, "the Google sign-in's redirect has a missing or wrong state");
        return fail(redirectRejectedCode);
    }
    const QStringList errors =
        query.allQueryItemValues(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!errors.isEmpty()) {
        if (errors == QStringList{QStringLiteral("access_denied")}) {
            qCInfo(lcGoogle, "the member declined the Google sign-in");
            return finish(std::unexpected(Error{cancelledCode}));
        }
        qCWarning(lcGoogle, "Google refused the sign-in");
        return fail(authorizationErrorCode);
    }
    const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    if (codes.size() != 1 || codes.front().isEmpty()) {
        qCWarning(lcGoogle, "the Google sign-in's redirect carries no single code");
        return fail(redirectRejectedCode);
    }
    qCInfo(lcGoogle, "the browser came back; exchanging the Google authorization code");
    exchange(codes.front());
}

void GoogleSignIn::exchange(const QString& code)
{
    // The code and the secret travel only over TLS.
    if (m_settings.tokenEndpoint.scheme() != QLatin1String("https")) {
        qCWarning(lcGoogle, "the Google token endpoint is not HTTPS; the code is not sent");
        return fail(tokenTransportCode);
    }
    QList<std::pair<QByteArray, QString>> fields{
        {"grant_type", QStringLiteral("authorization_code")},
        {"code", code},
        {"redirect_uri", m_pending->redirectUri},
        {"client_id", m_clientId},
        {"code_verifier", QString::fromLatin1(m_pending->verifier)},
    };
    if (m_settings.clientSecret)
        fields.append({"client_secret", *m_settings.clientSecret});

    QNetworkRequest request(m_settings.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply = m_network.post(request, formEncoded(fields));
    m_pending->reply = reply;
    const quint64 generation = m_pending->generation;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, generation](qint64 received, qint64 total) {
                if (received <= maxTokenAnswerBytes && total <= maxTokenAnswerBytes)
                    return;
                if (m_pending && m_pending->generation == generation) {
                    m_pending->answerTooLarge = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { exchanged(reply); });
}

void GoogleSignIn::exchanged(QNetworkReply* reply)
{
    reply->deleteLater();
    if (!m_pending || m_pending->reply != reply)
        return;
    m_pending->reply = nullptr;
    if (m_pending->answerTooLarge) {
        qCWarning(lcGoogle, "the Google token answer is too large");
        return fail(tokenMalformedCode);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qCWarning(lcGoogle, "the Google token endpoint gave no answer (network error %d)",
                  int(reply->error()));
        return fail(tokenTransportCode);
    }
    const int httpStatus = status.toInt();
    qCInfo(lcGoogle, "the Google token endpoint answered %d", httpStatus);
    if (httpStatus < 200 || httpStatus > 299)
        return fail(tokenRefusedCode);

    const QByteArray body = reply->read(maxTokenAnswerBytes + 1);
    if (body.size() > maxTokenAnswerBytes) {
        qCWarning(lcGoogle, "the Google token answer is too large");
        return fail(tokenMalformedCode);
    }
    const VorlaCore::Decoded<QJsonObject> object = VorlaCore::decodeBody<QJsonObject>(body);
    if (!object) {
        qCWarning(lcGoogle, "the Google token answer is not a JSON object");
        return fail(tokenMalformedCode);
    }
    VorlaCore::JsonReader reader(*object);
    std::optional<QString> idToken = reader.optional<QString>(u"id_token");
    if (!reader.ok()) {
        qCWarning(lcGoogle, "the Google token answer's id_token is not text");
        return fail(tokenMalformedCode);
    }
    if (!idToken || idToken->isEmpty()) {
        qCWarning(lcGoogle, "the Google token answer has no ID token");
        return finish(Result{std::nullopt});
    }
    qCInfo(lcGoogle, "Google sign-in finished with an ID token");
    finish(Result{std::move(idToken)});
}

void GoogleSignIn::fail(int code)
{
    finish(std::unexpected(Error{code}));
}

void GoogleSignIn::finish(std::expected<Result, Error> outcome)
{
    std::unique_ptr<Pending> pending = std::move(m_pending);
    if (!pending)
        return;
    pending->deadline.cancel();
    if (pending->redirect) {
        pending->redirect->close();
        // This may run inside the listener's own call: it goes once that call has returned.
        pending->redirect.release()->deleteLater();
    }
    if (QNetworkReply* reply = pending->reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (pending->done)
        pending->done(std::move(outcome));
}

void GoogleSignIn::finishLater(std::expected<Result, Error> outcome)
{
    const quint64 generation = m_pending->generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome)]() mutable {
            if (m_pending && m_pending->generation == generation)
                finish(std::move(outcome));
        },
        Qt::QueuedConnection);
}

} // namespace VorlaShell
