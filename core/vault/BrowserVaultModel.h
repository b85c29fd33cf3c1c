#pragma once

#include "api/APIClient.h"
#include "api/APIPath.h"
#include "api/ServiceError.h"
#include "vault/VaultDraft.h"
#include "vault/VaultWire.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <map>
#include <optional>
#include <variant>

namespace VorlaCore {

// The member's answer to one vault request of one agent: loads the request (and, while it
// waits, the vault's items), offers the items that fit, and sends the chosen item, a new or
// updated entry, or a cancellation. It makes no call by itself and keeps no timer.
//
// Late answers are dropped by three guards: `busy` (one action at a time, and loads do not
// apply while it runs), `mutation` (a load drops its result when an action began after it)
// and the request's revision (a lower one never replaces a higher one). Every call is owned
// by the model, so destroying it aborts them and no answer reaches it afterwards.
//
// The client must outlive the model.
class BrowserVaultModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<VorlaCore::VaultRequest> request READ request NOTIFY requestChanged)
    Q_PROPERTY(QList<VorlaCore::VaultItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool needsRefresh READ needsRefresh NOTIFY needsRefreshChanged)
    Q_PROPERTY(qint64 mutation READ mutation NOTIFY mutationChanged)
public:
    // The member's answer.
    struct Action {
        struct Save {
            VaultDraft draft;
        };
        struct Use {
            QUuid itemId;
        };
        struct Cancel {};

        std::variant<Save, Use, Cancel> answer;

        static Action save(VaultDraft draft) { return {Save{std::move(draft)}}; }
        static Action use(const QUuid& itemId) { return {Use{itemId}}; }
        static Action cancel() { return {Cancel{}}; }
    };

    // The answer of the item list.
    struct Listing {
        QList<VaultItem> items;

        static Decoded<Listing> fromJson(const QJsonObject& object);
        bool operator==(const Listing&) const = default;
    };

    BrowserVaultModel(APIClient& api, const QUuid& agent, const QUuid& id,
                      QObject* parent = nullptr);
    ~BrowserVaultModel() override;

    const std::optional<VaultRequest>& request() const { return m_request; }
    const QList<VaultItem>& items() const { return m_items; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& notice() const { return m_notice; }
    bool needsRefresh() const { return m_needsRefresh; }
    qint64 mutation() const { return m_mutation; }

    const APIPath& base() const { return m_base; }
    const QUuid& id() const { return m_id; }

    // A request is loaded and no longer waits for an answer.
    bool finished() const;
    // In collect mode, the items of the request's kind that are allowed at its origin
    // (exact text) and hold every requested field; empty otherwise.
    QList<VaultItem> usableItems() const;
    // The label of the item a replace request names, when it is among the items.
    std::optional<QString> replacedLabel() const;

    // Reads the request and, while it is pending, the items. Does nothing while busy.
    void loadVaultRequest();
    // Sends the member's answer to the request at `revision`. Refused without a call while
    // busy, after a failure, without a pending request or at another revision.
    void performVaultAction(Action action, qint64 revision);

    // The tests a request of the service must pass before the model takes it: it is the
    // request asked for, its revision is above 0, it asks for fields of its own kind, and
    // its origin is a plain https origin (a port allowed).
    static std::expected<void, APIError> checkVaultRequest(const VaultRequest& request,
                                                           const QUuid& id);

signals:
    void requestChanged();
    void itemsChanged();
    void busyChanged();
    void noticeChanged();
    void needsRefreshChanged();
    void mutationChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (BrowserVaultModel::*changed)());

    void setRequest(std::optional<VaultRequest> request);
    void setItems(QList<VaultItem> items);
    void setBusy(bool busy);
    void setNotice(std::optional<QString> notice);
    void setNeedsRefresh(bool needsRefresh);
    void setMutation(qint64 mutation);

    struct PreparedAction {
        QStringList segments;
        QByteArray body;
    };
    std::expected<PreparedAction, APIError> prepare(const Action& action, qint64 revision) const;

    void readItems(quint64 load, qint64 generation, VaultRequest request);
    void applyLoad(quint64 load, qint64 generation, VaultRequest request, QList<VaultItem> items);
    void failLoad(quint64 load, qint64 generation, const ServiceError& error);
    void acceptAnswer(ServiceResult<QByteArray> answer, qint64 revision, bool cancelling);
    void fail(const ServiceError& error);

    std::optional<VaultRequest> m_request;
    QList<VaultItem> m_items;
    bool m_busy = false;
    std::optional<QString> m_notice;
    bool m_needsRefresh = false;
    APIClient& m_api;
    const APIPath m_base;
    const QUuid m_id;
    qint64 m_mutation = 0;

    // One handle per load in flight (loads may overlap) and one for the action.
    quint64 m_nextLoad = 0;
    std::map<quint64, RequestHandle> m_loads;
    RequestHandle m_action;
};

// The sentence the member sees for a failed load or action.
QString vaultErrorMessage(const ServiceError& error);

} // namespace VorlaCore
