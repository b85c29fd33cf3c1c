#pragma once

#include "api/APIClient.h"
#include "api/APIPath.h"
#include "api/ServiceError.h"
#include "api/ServiceErrorText.h"
#include "wire/ChatMessage.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace VorlaCore {

// The answers the webhook card reads.
namespace WebhookWire {

// A job's webhook source.
struct Source {
    struct Webhook {
        QString publicUrl; // the address outside callers use
        QString lifecycle; // "deleted" marks a removed webhook

        static Decoded<Webhook> fromJson(const QJsonObject& object);
        bool operator==(const Webhook&) const = default;
    };
    struct Key {
        QString keyState; // a state name of the card
        qint64 keyVersion = 0;

        static Decoded<Key> fromJson(const QJsonObject& object);
        bool operator==(const Key&) const = default;
    };

    std::optional<Webhook> webhook;
    std::optional<Key> key;

    static Decoded<Source> fromJson(const QJsonObject& object);
    bool operator==(const Source&) const = default;
};

// The answer of a key change: the new key in the clear, which only this answer carries.
struct Reveal {
    QString apiKey;
    qint64 keyVersion = 0;

    static Decoded<Reveal> fromJson(const QJsonObject& object);
    bool operator==(const Reveal&) const = default;
};

} // namespace WebhookWire

// Where a job's webhook source lives: the agent's jobs path, then the job id as one segment
// and "source".
struct WebhookSourcePath {
    APIPath jobs;
    QStringList segments;

    bool operator==(const WebhookSourcePath&) const = default;
};

// Nothing for a job id that would step to another path ("", ".", ".."); any other id is sent
// as one percent-encoded segment, so a UUID goes unchanged.
std::optional<WebhookSourcePath> webhookSourcePath(const QUuid& agent, const QString& jobId);

// Whether a failure says the webhook no longer exists: forbidden, or a 404. A 403 that asks
// for company sign-on is not one.
bool isWebhookGone(const ServiceError& error);

// The text without the lines that hold the job's webhook address
// ("/watches/<job>/webhook"), trimmed at both ends. Lines are split at line feeds only.
QString strippingWebhookURLLines(const QString& text, const QString& jobId);

// The card of one job's webhook: its public address and key state, and the key change that
// generates the first key or rotates it. The new key stays in `revealed`, in memory only,
// until clearRevealedKey() or the model's end; it is never written or logged anywhere.
//
// A load and a key change each own one call; destroying the model aborts both. The client
// must outlive the model.
class WebhookCardModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ stateText NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> url READ url NOTIFY urlChanged)
    Q_PROPERTY(std::optional<QString> revealed READ revealed NOTIFY revealedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(qint64 keyVersion READ keyVersion NOTIFY keyVersionChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    enum class State { Loading, Missing, Active, Revoked, Unavailable };

    // "loading", "missing", "active", "revoked", "unavailable".
    static QString stateName(State state);
    // Exactly one of the five names, letter case included.
    static std::optional<State> stateNamed(QStringView name);

    // A failure text for the presenter, or nothing.
    using Callback = std::function<void(std::optional<QString>)>;

    static inline const QString loadFailedText =
        QStringLiteral("A webhook is unavailable. Reopen the chat to retry.");
    static inline const QString goneText = QStringLiteral("This webhook isn't available anymore.");
    static inline const QString conflictText =
        QStringLiteral("The key changed. Reload to see it before trying again.");
    static inline const QString notChangedText =
        QStringLiteral("The key wasn't changed. Reload to check it before trying again.");
    static inline const QString& unreachableText = ServiceErrorText::unreachable;

    WebhookCardModel(APIClient& api, const QUuid& agent, const QString& jobId,
                     QObject* parent = nullptr);
    ~WebhookCardModel() override;

    State state() const { return m_state; }
    const std::optional<QString>& url() const { return m_url; }
    const std::optional<QString>& revealed() const { return m_revealed; }
    bool busy() const { return m_busy; }
    qint64 keyVersion() const { return m_keyVersion; }
    bool loaded() const { return m_loaded; }

    // Reads the webhook once; after a settled load it sends nothing. `done` runs when the
    // load is over, unless it was cancelled.
    void load(Callback done = {});
    // Stops the load in flight as a cancelled caller would: nothing of it is applied and its
    // `done` never runs.
    void cancelLoad();
    // Generates the first key (version 0) or rotates the current one. Refused without a call
    // while busy, loading or unavailable; `done` then runs at once with nothing.
    void rotateKey(Callback done = {});
    Q_INVOKABLE void clearRevealedKey();

    // Takes over a decoded source: an absent, deleted or unreadable webhook makes the card
    // unavailable.
    void applyWebhookSource(const WebhookWire::Source& source);

signals:
    void stateChanged();
    void urlChanged();
    void revealedChanged();
    void busyChanged();
    void keyVersionChanged();
    void loadedChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (WebhookCardModel::*changed)());

    void setState(State state);
    void setUrl(std::optional<QString> url);
    void setRevealed(std::optional<QString> revealed);
    void setBusy(bool busy);
    void setKeyVersion(qint64 keyVersion);
    void setLoaded(bool loaded);
    void becomeUnavailable();

    QString stateText() const { return stateName(m_state); }
    std::optional<QString> keyChangeFailure(const ServiceError& error);

    APIClient& m_api;
    const std::optional<WebhookSourcePath> m_base;

    State m_state = State::Loading;
    std::optional<QString> m_url;
    std::optional<QString> m_revealed;
    bool m_busy = false;
    qint64 m_keyVersion = 0;
    bool m_loaded = false;

    RequestHandle m_load;
    RequestHandle m_keyChange;
};

} // namespace VorlaCore
