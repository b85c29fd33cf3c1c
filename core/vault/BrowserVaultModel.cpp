#include "vault/BrowserVaultModel.h"

#include "text/StrictText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace VorlaCore {

namespace {

QString changedNotice()
{
    return QStringLiteral("This entry or request changed. Refresh before trying again.");
}

// A site origin as the vault stores it: https, a host and perhaps a port, nothing else.
bool isPlainHttpsOrigin(const QString& origin)
{
    // QUrl lower-cases the scheme, and "HTTPS" is not the scheme the vault stores.
    if (!origin.startsWith(u"https:", Qt::CaseSensitive))
        return false;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return false;
    // An "@" in the authority is user information, even an empty one.
    if (url.authority(QUrl::FullyEncoded).contains(u'@'))
        return false;
    // An empty "?" or "#" still counts.
    if (url.hasQuery() || url.hasFragment())
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() || path == u"/";
}

} // namespace

Decoded<BrowserVaultModel::Listing> BrowserVaultModel::Listing::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Listing listing{r.required<QList<VaultItem>>(u"items")};
    return r.finish(std::move(listing));
}

QString vaultErrorMessage(const ServiceError& error)
{
    if (const auto* api = std::get_if<APIError>(&error)) {
        switch (api->kind()) {
        case APIError::Kind::SignedOut:
            return QStringLiteral("Your session expired. Sign in again to open the vault.");
        case APIError::Kind::Forbidden:
            return QStringLiteral("Sign in as this assistant\u2019s owner to open the vault.");
        case APIError::Kind::Unavailable:
            if (api->status() == 409)
                return changedNotice();
            break;
        default:
            break;
        }
    }
    return QStringLiteral(
        "The vault did not confirm that. Refresh to check its status before trying again.");
}

BrowserVaultModel::BrowserVaultModel(APIClient& api, const QUuid& agent, const QUuid& id,
                                     QObject* parent)
    : QObject(parent), m_api(api), m_base(vaultBasePath(agent)), m_id(id)
{
}

// The handles abort their calls as members go, so no answer arrives afterwards.
BrowserVaultModel::~BrowserVaultModel() = default;

template <typename T>
void BrowserVaultModel::assign(T& field, T value, void (BrowserVaultModel::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void BrowserVaultModel::setRequest(std::optional<VaultRequest> request)
{
    assign(m_request, std::move(request), &BrowserVaultModel::requestChanged);
}

void BrowserVaultModel::setItems(QList<VaultItem> items)
{
    assign(m_items, std::move(items), &BrowserVaultModel::itemsChanged);
}

void BrowserVaultModel::setBusy(bool busy)
{
    assign(m_busy, busy, &BrowserVaultModel::busyChanged);
}

void BrowserVaultModel::setNotice(std::optional<QString> notice)
{
    assign(m_notice, std::move(notice), &BrowserVaultModel::noticeChanged);
}

void BrowserVaultModel::setNeedsRefresh(bool needsRefresh)
{
    assign(m_needsRefresh, needsRefresh, &BrowserVaultModel::needsRefreshChanged);
}

void BrowserVaultModel::setMutation(qint64 mutation)
{
    assign(m_mutation, mutation, &BrowserVaultModel::mutationChanged);
}

bool BrowserVaultModel::finished() const
{
    return m_request && m_request->status != VaultRequest::Status::Pending;
}

QList<VaultItem> BrowserVaultModel::usableItems() const
{
    if (!m_request || m_request->mode == VaultRequest::Mode::Replace)
        return {};
    const VaultRequest& request = *m_request;
    QList<VaultItem> usable;
    for (const VaultItem& item : m_items) {
        if (item.kind != request.kind || !item.allowedOrigins.contains(request.origin))
            continue;
        const bool holdsAll =
            std::all_of(request.fields.cbegin(), request.fields.cend(),
                        [&item](VaultField field) { return item.fields.contains(field); });
        if (holdsAll)
            usable.append(item);
    }
    return usable;
}

std::optional<QString> BrowserVaultModel::replacedLabel() const
{
    if (!m_request || !m_request->itemId)
        return std::nullopt;
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [this](const VaultItem& item) {
        return item.id == *m_request->itemId;
    });
    if (it == m_items.cend())
        return std::nullopt;
    return it->label;
}

std::expected<void, APIError> BrowserVaultModel::checkVaultRequest(const VaultRequest& request,
                                                                   const QUuid& id)
{
    const auto invalid = std::unexpected(APIError::invalidResponse());
    if (request.id != id || request.revision <= 0 || request.fields.isEmpty())
        return invalid;
    const QList<VaultField>& allowed = fields(request.kind);
    const bool ownKind =
        std::all_of(request.fields.cbegin(), request.fields.cend(),
                    [&allowed](VaultField field) { return allowed.contains(field); });
    if (!ownKind || !isPlainHttpsOrigin(request.origin))
        return invalid;
    return {};
}

// ---------------------------------------------------------------------------------------
// Loading

void BrowserVaultModel::loadVaultRequest()
{
    if (m_busy)
        return;
    const qint64 generation = m_mutation;
    const quint64 load = m_nextLoad++;
    m_loads[load] = m_api.get<VaultRequest>(
        {.path = m_base, .segments = {QStringLiteral("requests"), uuidText(m_id)}},
        [this, load, generation](ServiceResult<VaultRequest> read) {
            if (!read)
                return failLoad(load, generation, read.error());
            if (auto checked = checkVaultRequest(*read, m_id); !checked)
                return failLoad(load, generation, checked.error());
            if (read->status != VaultRequest::Status::Pending)
                return applyLoad(load, generation, std::move(*read), {});
            readItems(load, generation, std::move(*read));
        });
}

void BrowserVaultModel::readItems(quint64 load, qint64 generation, VaultRequest request)
{
    // Replaces the handle of the finished request read with the one of the item list.
    m_loads[load] = m_api.get<std::optional<Listing>>(
        {.path = m_base, .segments = {QStringLiteral("items")}},
        [this, load, generation,
         request = std::move(request)](ServiceResult<std::optional<Listing>> listed) mutable {
            if (!listed)
                return failLoad(load, generation, listed.error());
            QList<VaultItem> items = *listed ? std::move((*listed)->items) : QList<VaultItem>{};
            applyLoad(load, generation, std::move(request), std::move(items));
        });
}

void BrowserVaultModel::applyLoad(quint64 load, qint64 generation, VaultRequest request,
                                  QList<VaultItem> items)
{
    m_loads.erase(load);
    if (m_busy || m_mutation != generation)
        return;
    if (m_request && request.revision < m_request->revision)
        return;
    setRequest(std::move(request));
    setItems(std::move(items));
    setNeedsRefresh(false);
    setNotice(std::nullopt);
}

void BrowserVaultModel::failLoad(quint64 load, qint64 generation, const ServiceError& error)
{
    m_loads.erase(load);
    if (m_busy || m_mutation != generation)
        return;
    setNeedsRefresh(true);
    setNotice(vaultErrorMessage(error));
}

// ---------------------------------------------------------------------------------------
// Actions

std::expected<BrowserVaultModel::PreparedAction, APIError>
BrowserVaultModel::prepare(const Action& action, qint64 revision) const
{
    const VaultRequest& request = *m_request;
    const QString requestId = uuidText(m_id);
    QJsonObject body;

    if (std::holds_alternative<Action::Cancel>(action.answer))
        return PreparedAction{{QStringLiteral("requests"), requestId, QStringLiteral("cancel")},
                              QByteArrayLiteral("{}")};

    if (const auto* use = std::get_if<Action::Use>(&action.answer)) {
        const QList<VaultItem> usable = usableItems();
        const auto item = std::find_if(usable.cbegin(), usable.cend(),
                                       [use](const VaultItem& i) { return i.id == use->itemId; });
        if (item == usable.cend())
            return std::unexpected(APIError::invalidResponse());
        body.insert(u"requestRevision", revision);
        body.insert(u"existingItemId", uuidText(item->id));
        body.insert(u"existingRevision", item->revision);
    } else {
        const VaultDraft& draft = std::get<Action::Save>(action.answer).draft;
        if (validateVaultLabel(draft.label) ||
            !validateVaultValues(request, draft.values).isEmpty())
            return std::unexpected(APIError::invalidResponse());

        QStringList origins{request.origin};
        if (request.mode == VaultRequest::Mode::Replace) {
            const auto replaced =
                std::find_if(m_items.cbegin(), m_items.cend(), [&request](const VaultItem& item) {
                    return request.itemId && item.id == *request.itemId;
                });
            if (replaced == m_items.cend() || !request.expectedRevision ||
                replaced->revision != *request.expectedRevision)
                return std::unexpected(APIError::unavailable(409));
            origins = replaced->allowedOrigins;
        }

        QJsonObject values;
        for (const VaultField field : fields(request.kind)) {
            const QString value = draft.values.value(field);
            if (!value.isEmpty())
                values.insert(rawValue(field), value);
        }
        QJsonObject item{
            {QStringLiteral("kind"), rawValue(request.kind)},
            {QStringLiteral("label"), draft.label.trimmed()},
            {QStringLiteral("allowedOrigins"), QJsonArray::fromStringList(origins)},
            {QStringLiteral("values"), values},
        };
        if (request.expectedRevision)
            item.insert(u"expectedRevision", *request.expectedRevision);
        body.insert(u"requestRevision", revision);
        body.insert(u"item", item);
    }
    return PreparedAction{{QStringLiteral("requests"), requestId, QStringLiteral("complete")},
                          QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

void BrowserVaultModel::performVaultAction(Action action, qint64 revision)
{
    if (m_busy || m_needsRefresh || !m_request ||
        m_request->status != VaultRequest::Status::Pending)
        return;
    if (m_request->revision != revision) {
        setNeedsRefresh(true);
        setNotice(changedNotice());
        return;
    }

    setBusy(true);
    setNotice(std::nullopt);
    setMutation(m_mutation + 1);

    const bool cancelling = std::holds_alternative<Action::Cancel>(action.answer);
    // The draft and the body go when this returns; the model keeps neither, only the call.
    auto prepared = prepare(action, revision);
    if (!prepared) {
        fail(prepared.error());
        setBusy(false);
        return;
    }

    m_action = m_api.send({.method = "POST",
                           .path = m_base,
                           .segments = std::move(prepared->segments),
                           .body = std::move(prepared->body)},
                          [this, revision, cancelling](ServiceResult<QByteArray> answer) {
                              acceptAnswer(std::move(answer), revision, cancelling);
                              setBusy(false);
                          });
}

void BrowserVaultModel::acceptAnswer(ServiceResult<QByteArray> answer, qint64 revision,
                                     bool cancelling)
{
    if (!answer)
        return fail(answer.error());
    Decoded<VaultRequest> decoded = decodeBody<VaultRequest>(*answer);
    if (!decoded)
        return fail(decoded.error());
    if (auto checked = checkVaultRequest(*decoded, m_id); !checked)
        return fail(checked.error());
    if (decoded->revision < revision)
        return fail(APIError::invalidResponse());

    const VaultRequest::Status status = decoded->status;
    setRequest(std::move(*decoded));
    if (status == VaultRequest::Status::Completed ||
        (cancelling && status == VaultRequest::Status::Cancelled)) {
        setItems({});
        return;
    }
    fail(APIError::invalidResponse());
}

void BrowserVaultModel::fail(const ServiceError& error)
{
    setNeedsRefresh(true);
    setNotice(vaultErrorMessage(error));
}

} // namespace VorlaCore
