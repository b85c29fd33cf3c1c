#include "workspace/ConnectionCardModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VorlaCore {

namespace {

const QString pendingStatus = QStringLiteral("pending");
const QString completedStatus = QStringLiteral("completed");

QByteArray compact(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The only address a connect may hand on: parsable, and with the scheme "https" as written
// (QUrl lower-cases the scheme it keeps).
std::optional<QUrl> authorizationAddress(const std::optional<QString>& text)
{
    if (!text || !text->startsWith(u"https:", Qt::CaseSensitive))
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https")
        return std::nullopt;
    return url;
}

} // namespace

ConnectionCardModel::ConnectionCardModel(APIClient& api, const QUuid& agent, QString id,
                                         QObject* parent)
    : QObject(parent), m_api(api), m_base(appConnectionsPath(agent).appending(u"/requests")),
      m_id(std::move(id))
{
}

// The handles abort their calls as members go.
ConnectionCardModel::~ConnectionCardModel() = default;

template <typename T>
void ConnectionCardModel::assign(T& field, T value, void (ConnectionCardModel::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void ConnectionCardModel::setRequest(std::optional<AppConnectionRequest> request)
{
    assign(m_request, std::move(request), &ConnectionCardModel::requestChanged);
}

void ConnectionCardModel::setForm(std::optional<AppCredentialForm> form)
{
    assign(m_form, std::move(form), &ConnectionCardModel::formChanged);
}

void ConnectionCardModel::setBusy(bool busy)
{
    assign(m_busy, busy, &ConnectionCardModel::busyChanged);
}

void ConnectionCardModel::setNotice(std::optional<QString> notice)
{
    assign(m_notice, std::move(notice), &ConnectionCardModel::noticeChanged);
}

void ConnectionCardModel::setKeyRejected(bool rejected)
{
    assign(m_keyRejected, rejected, &ConnectionCardModel::keyRejectedChanged);
}

void ConnectionCardModel::setRevision(qint64 revision)
{
    assign(m_revision, revision, &ConnectionCardModel::revisionChanged);
}

bool ConnectionCardModel::isPending() const
{
    return m_request && m_request->status == pendingStatus;
}

bool ConnectionCardModel::hasUsableId() const
{
    // The client encodes "/", "?", "#" and "%" in a segment, but "." and ".." would still
    // step through the path, and an empty id would name the whole collection.
    return !m_id.isEmpty() && m_id != u"." && m_id != u"..";
}

// ---------------------------------------------------------------------------------------
// Loading

void ConnectionCardModel::load(LoadCallback done)
{
    if (m_busy) {
        if (done)
            done();
        return;
    }
    if (!hasUsableId())
        return failLoad(done);
    const qint64 revision = m_revision;
    m_load = m_api.get<AppConnectionRequest>(
        {.path = m_base, .segments = {m_id}},
        [this, revision, done = std::move(done)](ServiceResult<AppConnectionRequest> read) {
            if (!read)
                return failLoad(done);
            if (read->status == pendingStatus)
                return readForm(revision, std::move(*read), std::move(done));
            if (!m_busy && m_revision == revision) {
                setRequest(std::move(*read));
                setForm(std::nullopt);
            }
            if (done)
                done();
        });
}

void ConnectionCardModel::readForm(qint64 revision, AppConnectionRequest request, LoadCallback done)
{
    // Replaces the handle of the finished request read with the one of the form.
    m_load = m_api.get<std::optional<AppCredentialForm>>(
        {.path = m_base, .segments = {m_id, QStringLiteral("credential")}},
        [this, revision, request = std::move(request),
         done = std::move(done)](ServiceResult<std::optional<AppCredentialForm>> form) mutable {
            if (!form)
                return failLoad(done);
            if (!m_busy && m_revision == revision) {
                setRequest(std::move(request));
                setForm(std::move(*form));
            }
            if (done)
                done();
        });
}

// A failed load shows its notice whatever ran meanwhile: the member may still retry.
void ConnectionCardModel::failLoad(const LoadCallback& done)
{
    setNotice(unavailableNotice);
    if (done)
        done();
}

void ConnectionCardModel::retry(LoadCallback done)
{
    setNotice(std::nullopt);
    load(std::move(done));
}

void ConnectionCardModel::cancelLoad()
{
    m_load.abort();
}

// ---------------------------------------------------------------------------------------
// Actions

void ConnectionCardModel::perform(Action action, PerformCallback done)
{
    if (m_busy || !isPending() || !hasUsableId()) {
        if (done)
            done(std::nullopt);
        return;
    }
    setBusy(true);
    setNotice(std::nullopt);
    setKeyRejected(false);
    setRevision(m_revision + 1);
    m_performed = std::move(done);

    if (auto* use = std::get_if<Action::Use>(&action.answer)) {
        post(QStringLiteral("account"),
             compact({{QStringLiteral("connectionId"), use->connectionId}}),
             [this](ServiceResult<QByteArray> answer) {
                 if (!answer)
                     return fail(answer.error());
                 auto decoded = decodeBody<AppConnectionRequest>(*answer);
                 if (!decoded)
                     return fail(decoded.error());
                 const bool completed = decoded->status == completedStatus;
                 setRequest(std::move(*decoded));
                 if (!completed)
                     return fail(APIError::operation(accountUnconfirmedNotice));
                 finish(std::nullopt);
             });
    } else if (auto* key = std::get_if<Action::Key>(&action.answer)) {
        submitKey(std::move(key->key));
    } else if (std::holds_alternative<Action::Connect>(action.answer)) {
        const bool renew = m_request->authorizationState == u"expired";
        post(QStringLiteral("authorize"), compact({{QStringLiteral("renew"), renew}}),
             [this](ServiceResult<QByteArray> answer) {
                 if (!answer)
                     return fail(answer.error());
                 auto decoded = decodeBody<AppAuthorization>(*answer);
                 if (!decoded)
                     return fail(decoded.error());
                 auto address = authorizationAddress(decoded->authorizationUrl);
                 if (!address)
                     return fail(APIError::invalidResponse());
                 setRequest(std::move(decoded->request));
                 finish(std::move(address));
             });
    } else {
        post(QStringLiteral("cancel"), QByteArrayLiteral("{}"),
             [this](ServiceResult<QByteArray> answer) {
                 if (!answer)
                     return fail(answer.error());
                 auto decoded = decodeBody<std::optional<AppConnectionRequest>>(*answer);
                 if (!decoded)
                     return fail(decoded.error());
                 setRequest(std::move(*decoded));
                 finish(std::nullopt);
             });
    }
}

void ConnectionCardModel::post(const QString& segment, QByteArray body,
                               std::function<void(ServiceResult<QByteArray>)> answered)
{
    m_action = m_api.send(
        {.method = "POST", .path = m_base, .segments = {m_id, segment}, .body = std::move(body)},
        std::move(answered));
}

// The form is read afresh so the key goes to the schema the service holds now; the copy in
// `form` stays as the last load left it.
void ConnectionCardModel::submitKey(QString key)
{
    m_action = m_api.get<AppCredentialForm>(
        {.path = m_base, .segments = {m_id, QStringLiteral("credential")}},
        [this, key = std::move(key)](ServiceResult<AppCredentialForm> form) {
            if (!form)
                return fail(form.error());
            if (!form->descriptor || form->descriptor->fields.size() != 1)
                return fail(APIError::invalidResponse());
            const AppCredentialForm::Descriptor& descriptor = *form->descriptor;
            QJsonObject body{
                {QStringLiteral("schemaRevision"), descriptor.revision},
                {QStringLiteral("fields"), QJsonObject{{descriptor.fields.first().name, key}}},
            };
            if (form->revision)
                body.insert(u"revision", *form->revision);
            post(QStringLiteral("credential"), compact(body),
                 [this](ServiceResult<QByteArray> answer) {
                     if (!answer)
                         return fail(answer.error());
                     auto decoded = decodeBody<AppConnectionRequest>(*answer);
                     if (!decoded)
                         return fail(decoded.error());
                     const bool completed = decoded->status == completedStatus;
                     setRequest(std::move(*decoded));
                     if (!completed)
                         return fail(APIError::operation(keyUnconfirmedNotice));
                     finish(std::nullopt);
                 });
        });
}

void ConnectionCardModel::finish(std::optional<QUrl> address)
{
    setBusy(false);
    // Taken out first: the presenter may start the next action from the callback.
    PerformCallback done = std::exchange(m_performed, {});
    if (done)
        done(std::move(address));
}

void ConnectionCardModel::fail(const ServiceError& error)
{
    const auto* api = std::get_if<APIError>(&error);
    if (api && api->kind() == APIError::Kind::Operation) {
        if (api->message() ==
            APIError::errorCodeTexts().value(QStringLiteral("credential_rejected")))
            setKeyRejected(true);
        else
            setNotice(api->message());
    } else {
        setNotice(genericNotice);
    }
    finish(std::nullopt);
}

} // namespace VorlaCore
