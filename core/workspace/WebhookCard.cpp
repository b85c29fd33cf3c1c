#include "workspace/WebhookCard.h"

#include "api/StagingAPI.h"

#include <QJsonDocument>

namespace VorlaCore {

namespace WebhookWire {

Decoded<Source::Webhook> Source::Webhook::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Webhook webhook{r.required<QString>(u"publicUrl"), r.required<QString>(u"lifecycle")};
    return r.finish(std::move(webhook));
}

Decoded<Source::Key> Source::Key::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Key key{r.required<QString>(u"keyState"), r.required<qint64>(u"keyVersion")};
    return r.finish(std::move(key));
}

Decoded<Source> Source::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Source source{r.optional<Webhook>(u"webhook"), r.optional<Key>(u"key")};
    return r.finish(std::move(source));
}

Decoded<Reveal> Reveal::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Reveal reveal{r.required<QString>(u"apiKey"), r.required<qint64>(u"keyVersion")};
    return r.finish(std::move(reveal));
}

} // namespace WebhookWire

std::optional<WebhookSourcePath> webhookSourcePath(const QUuid& agent, const QString& jobId)
{
    if (jobId.isEmpty() || jobId == u"." || jobId == u"..")
        return std::nullopt;
    return WebhookSourcePath{StagingAPI::agentPath(agent, u"/jobs"),
                             {jobId, QStringLiteral("source")}};
}

bool isWebhookGone(const ServiceError& error)
{
    const auto* api = std::get_if<APIError>(&error);
    if (!api)
        return false;
    return api->kind() == APIError::Kind::Forbidden ||
           (api->kind() == APIError::Kind::Unavailable && api->status() == 404);
}

QString strippingWebhookURLLines(const QString& text, const QString& jobId)
{
    const QString marker = QStringLiteral("/watches/") + jobId + QStringLiteral("/webhook");
    QString kept;
    kept.reserve(text.size());
    bool first = true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.contains(marker))
            continue;
        if (!first)
            kept += u'\n';
        kept += line;
        first = false;
    }
    return kept.trimmed();
}

QString WebhookCardModel::stateName(State state)
{
    switch (state) {
    case State::Loading:
        return QStringLiteral("loading");
    case State::Missing:
        return QStringLiteral("missing");
    case State::Active:
        return QStringLiteral("active");
    case State::Revoked:
        return QStringLiteral("revoked");
    case State::Unavailable:
        return QStringLiteral("unavailable");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<WebhookCardModel::State> WebhookCardModel::stateNamed(QStringView name)
{
    for (State state :
         {State::Loading, State::Missing, State::Active, State::Revoked, State::Unavailable}) {
        if (name == stateName(state))
            return state;
    }
    return std::nullopt;
}

WebhookCardModel::WebhookCardModel(APIClient& api, const QUuid& agent, const QString& jobId,
                                   QObject* parent)
    : QObject(parent), m_api(api), m_base(webhookSourcePath(agent, jobId))
{
}

// The handles abort their calls as members go, and the clear key goes with the model.
WebhookCardModel::~WebhookCardModel() = default;

template <typename T>
void WebhookCardModel::assign(T& field, T value, void (WebhookCardModel::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void WebhookCardModel::setState(State state)
{
    assign(m_state, state, &WebhookCardModel::stateChanged);
}

void WebhookCardModel::setUrl(std::optional<QString> url)
{
    assign(m_url, std::move(url), &WebhookCardModel::urlChanged);
}

void WebhookCardModel::setRevealed(std::optional<QString> revealed)
{
    assign(m_revealed, std::move(revealed), &WebhookCardModel::revealedChanged);
}

void WebhookCardModel::setBusy(bool busy)
{
    assign(m_busy, busy, &WebhookCardModel::busyChanged);
}

void WebhookCardModel::setKeyVersion(qint64 keyVersion)
{
    assign(m_keyVersion, keyVersion, &WebhookCardModel::keyVersionChanged);
}

void WebhookCardModel::setLoaded(bool loaded)
{
    assign(m_loaded, loaded, &WebhookCardModel::loadedChanged);
}

void WebhookCardModel::becomeUnavailable()
{
    setState(State::Unavailable);
    setUrl(std::nullopt);
}

void WebhookCardModel::clearRevealedKey()
{
    setRevealed(std::nullopt);
}

void WebhookCardModel::applyWebhookSource(const WebhookWire::Source& source)
{
    const std::optional<State> named =
        source.key ? stateNamed(source.key->keyState) : std::optional<State>{};
    if (!source.webhook || !source.key || source.webhook->lifecycle == u"deleted" || !named)
        return becomeUnavailable();
    setState(*named);
    setUrl(source.webhook->publicUrl);
    setKeyVersion(source.key->keyVersion);
}

void WebhookCardModel::load(Callback done)
{
    if (m_loaded) {
        if (done)
            done(std::nullopt);
        return;
    }
    if (!m_base) {
        // A job id that cannot be one path segment names no webhook we could reach.
        becomeUnavailable();
        setLoaded(true);
        if (done)
            done(std::nullopt);
        return;
    }
    m_load = m_api.get<WebhookWire::Source>(
        {.path = m_base->jobs, .segments = m_base->segments},
        [this, done = std::move(done)](ServiceResult<WebhookWire::Source> source) {
            std::optional<QString> failure;
            if (source) {
                // A key change in flight will settle the state; this answer may predate it.
                if (!m_busy) {
                    applyWebhookSource(*source);
                    setLoaded(true);
                }
            } else if (isWebhookGone(source.error())) {
                becomeUnavailable();
                setLoaded(true);
            } else {
                failure = loadFailedText;
            }
            if (done)
                done(std::move(failure));
        });
}

void WebhookCardModel::cancelLoad()
{
    m_load.abort();
}

void WebhookCardModel::rotateKey(Callback done)
{
    if (m_busy || m_state == State::Unavailable || m_state == State::Loading || !m_base) {
        if (done)
            done(std::nullopt);
        return;
    }
    setBusy(true);
    const QJsonObject body{
        {QStringLiteral("action"),
         m_keyVersion == 0 ? QStringLiteral("generate") : QStringLiteral("rotate")},
        {QStringLiteral("expectedKeyVersion"), m_keyVersion},
    };
    QStringList segments = m_base->segments;
    segments.append(QStringLiteral("key"));
    m_keyChange =
        m_api.send({.method = "POST",
                    .path = m_base->jobs,
                    .segments = std::move(segments),
                    .body = QJsonDocument(body).toJson(QJsonDocument::Compact)},
                   [this, done = std::move(done)](ServiceResult<QByteArray> answer) {
                       std::optional<QString> failure;
                       if (!answer) {
                           failure = keyChangeFailure(answer.error());
                       } else if (auto reveal = decodeBody<WebhookWire::Reveal>(*answer); !reveal) {
                           failure = keyChangeFailure(reveal.error());
                       } else {
                           setState(State::Active);
                           setKeyVersion(reveal->keyVersion);
                           setRevealed(std::move(reveal->apiKey));
                       }
                       setBusy(false);
                       if (done)
                           done(std::move(failure));
                   });
}

std::optional<QString> WebhookCardModel::keyChangeFailure(const ServiceError& error)
{
    if (isWebhookGone(error)) {
        becomeUnavailable();
        return goneText;
    }
    const auto* api = std::get_if<APIError>(&error);
    if (api && api->kind() == APIError::Kind::Unavailable)
        return api->status() == 409 ? conflictText : notChangedText;
    return unreachableText;
}

} // namespace VorlaCore
