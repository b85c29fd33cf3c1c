#pragma once

#include "api/APIClient.h"
#include "api/APIPath.h"
#include "api/ServiceError.h"
#include "api/ServiceErrorText.h"
#include "workspace/AppConnection.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace VorlaCore {

// The card of one app-connection request: loads the request (and, while it is pending, its
// credential form) and sends the member's answer: an existing account, the app's
// authorization page, a key, or a refusal. One sentence for the member sits in `notice`; a
// rejected key only raises `keyRejected`.
//
// `busy` allows one action at a time and keeps loads from starting while it runs;
// `revision`, raised by every action, makes a load that was already in flight drop its
// answer. The load and the action each own one call, so destroying the model aborts both and
// no answer reaches it afterwards. The client must outlive the model.
class ConnectionCardModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        std::optional<VorlaCore::AppConnectionRequest> request READ request NOTIFY requestChanged)
    Q_PROPERTY(std::optional<VorlaCore::AppCredentialForm> form READ form NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool keyRejected READ keyRejected NOTIFY keyRejectedChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool isPending READ isPending NOTIFY requestChanged)
public:
    // The member's answer.
    struct Action {
        struct Use {
            QString connectionId; // an existing connection of the member to the app
        };
        struct Key {
            QString key; // as typed; sent once and kept nowhere
        };
        struct Connect {};
        struct Cancel {};

        std::variant<Use, Key, Connect, Cancel> answer;

        static Action use(QString connectionId) { return {Use{std::move(connectionId)}}; }
        static Action key(QString key) { return {Key{std::move(key)}}; }
        static Action connect() { return {Connect{}}; }
        static Action cancel() { return {Cancel{}}; }
    };

    using LoadCallback = std::function<void()>;
    // The authorization address of a successful connect; nothing in every other case.
    using PerformCallback = std::function<void(std::optional<QUrl>)>;

    static inline const QString unavailableNotice =
        QStringLiteral("A requested connection is unavailable. Tap Retry to check again.");
    static inline const QString& genericNotice = ServiceErrorText::unreachable;
    static inline const QString accountUnconfirmedNotice =
        QStringLiteral("That account wasn't confirmed. Try again or add another account.");
    static inline const QString keyUnconfirmedNotice =
        QStringLiteral("Connection is unconfirmed. Enter the key again only when you want to "
                       "retry.");

    // `id` is the request id as the chat part carries it.
    ConnectionCardModel(APIClient& api, const QUuid& agent, QString id, QObject* parent = nullptr);
    ~ConnectionCardModel() override;

    const std::optional<AppConnectionRequest>& request() const { return m_request; }
    const std::optional<AppCredentialForm>& form() const { return m_form; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& notice() const { return m_notice; }
    bool keyRejected() const { return m_keyRejected; }
    qint64 revision() const { return m_revision; }
    bool isPending() const;

    const APIPath& base() const { return m_base; }
    const QString& id() const { return m_id; }

    // Reads the request, and its credential form while it is pending. Does nothing while an
    // action runs. `done` runs when the load is over, unless it was cancelled.
    void load(LoadCallback done = {});
    // Clears the notice, then loads.
    void retry(LoadCallback done = {});
    // Stops the load in flight as a cancelled caller would: nothing of it is applied, no
    // notice is set and its `done` never runs.
    void cancelLoad();
    // Sends the member's answer to a pending request; ignored while busy or without one.
    // `done` always runs, synchronously when the answer is ignored.
    void perform(Action action, PerformCallback done = {});

signals:
    void requestChanged();
    void formChanged();
    void busyChanged();
    void noticeChanged();
    void keyRejectedChanged();
    void revisionChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (ConnectionCardModel::*changed)());

    void setRequest(std::optional<AppConnectionRequest> request);
    void setForm(std::optional<AppCredentialForm> form);
    void setBusy(bool busy);
    void setNotice(std::optional<QString> notice);
    void setKeyRejected(bool rejected);
    void setRevision(qint64 revision);

    // The id as one path segment, or nothing when it would name another path.
    bool hasUsableId() const;

    void readForm(qint64 revision, AppConnectionRequest request, LoadCallback done);
    void failLoad(const LoadCallback& done);

    void post(const QString& segment, QByteArray body,
              std::function<void(ServiceResult<QByteArray>)> answered);
    void submitKey(QString key);
    void finish(std::optional<QUrl> address);
    void fail(const ServiceError& error);

    APIClient& m_api;
    const APIPath m_base;
    const QString m_id;

    std::optional<AppConnectionRequest> m_request;
    std::optional<AppCredentialForm> m_form;
    bool m_busy = false;
    std::optional<QString> m_notice;
    bool m_keyRejected = false;
    qint64 m_revision = 0;

    PerformCallback m_performed;
    RequestHandle m_load;
    RequestHandle m_action;
};

} // namespace VorlaCore
