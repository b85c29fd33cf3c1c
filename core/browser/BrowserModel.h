#pragma once

#include "api/APIClient.h"
#include "browser/BrowserWire.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <deque>
#include <map>
#include <optional>

namespace VorlaCore {

// The assistant's remote browser as one member sees it: the sessions on offer, the one
// shown with its last accepted frame, who controls it, and the member's input, posted
// strictly in order. Lives on the main thread and keeps no timer: the presenting view calls
// refreshSessions and refreshFrame as often as it likes. Late answers are filtered by
// session id and control generation; destroying the model aborts every request and drops
// the inputs still queued.
class BrowserModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ itemsForView NOTIFY itemsChanged)
    Q_PROPERTY(QVariant session READ sessionForView NOTIFY sessionChanged)
    Q_PROPERTY(QVariant frame READ frameForView NOTIFY frameChanged)
    Q_PROPERTY(bool ownsControl READ ownsControl NOTIFY ownsControlChanged)
    Q_PROPERTY(bool canControl READ canControl NOTIFY canControlChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(
        QString selectedID READ selectedIDText WRITE setSelectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QString autoOpenedID READ autoOpenedIDText NOTIFY autoOpenedIDChanged)
    Q_PROPERTY(QString requestedID READ requestedIDText NOTIFY requestedIDChanged)
    Q_PROPERTY(bool discoveryFailed READ discoveryFailed NOTIFY discoveryFailedChanged)
    Q_PROPERTY(qint64 frameFailures READ frameFailures NOTIFY frameFailuresChanged)
    Q_PROPERTY(qint64 sequence READ sequence NOTIFY sequenceChanged)
    Q_PROPERTY(bool canSendInput READ canSendInput NOTIFY canSendInputChanged)
    Q_PROPERTY(bool isUnavailable READ isUnavailable NOTIFY isUnavailableChanged)

public:
    using Control = BrowserSession::Control;

    static inline const QString discoveryFailedNotice =
        QStringLiteral("Browser unavailable. Retrying\u2026 Chat remains available.");
    static inline const QString sessionGoneNotice =
        QStringLiteral("This browser session is no longer active.");
    static inline const QString chooseSessionNotice =
        QStringLiteral("Choose the browser session you want to view.");
    static inline const QString controlNotConfirmedNotice =
        QStringLiteral("Control was not confirmed. It may be held by another member. Try again.");
    static inline const QString inputRejectedNotice =
        QStringLiteral("Input was rejected. Wait for the browser to refresh, then try again.");

    // Failed frame fetches from which on the browser counts as unavailable.
    static constexpr qint64 unavailableFrameFailures = 3;

    BrowserModel(APIClient& api, const QUuid& agent, QObject* parent = nullptr);
    ~BrowserModel() override;

    const QList<BrowserListing::Item>& items() const { return m_items; }
    const std::optional<BrowserSession>& session() const { return m_session; }
    const std::optional<BrowserFrame>& frame() const { return m_frame; }
    bool ownsControl() const { return m_ownsControl; }
    bool canControl() const { return m_canControl; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& notice() const { return m_notice; }
    bool isPresented() const { return m_isPresented; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const std::optional<QUuid>& autoOpenedID() const { return m_autoOpenedID; }
    const std::optional<QUuid>& requestedID() const { return m_requestedID; }
    bool discoveryFailed() const { return m_discoveryFailed; }
    qint64 frameFailures() const { return m_frameFailures; }
    qint64 sequence() const { return m_sequence; }
    const QUuid& agent() const { return m_agent; }

    bool isUnavailable() const;
    bool canSendInput() const;

    // Written by the view: dismissing it, picking a session.
    void setPresented(bool presented);
    void setSelectedID(const std::optional<QUuid>& id);

    // Lists the sessions, chooses one and reads it.
    Q_INVOKABLE void refreshSessions();
    // Shows the view, and the session `id` when given; the next refresh resolves it.
    void presentSession(const std::optional<QUuid>& id);
    // The same for a view: canonical UUID text, or an empty text for none.
    Q_INVOKABLE void presentSession(const QString& id);
    // Fetches one frame of the shown session.
    Q_INVOKABLE void refreshFrame();
    // Drops the frame and counts the browser unavailable until a frame is accepted again.
    Q_INVOKABLE void stopFrames();
    // Takes control for the member (human) or hands it back (agent); paused is ignored.
    void setControl(Control control);
    // Queues one input behind those queued before; it is checked when its turn comes.
    void sendInput(const BrowserInput& input);

signals:
    void itemsChanged();
    void sessionChanged();
    void frameChanged();
    void ownsControlChanged();
    void canControlChanged();
    void busyChanged();
    void noticeChanged();
    void isPresentedChanged();
    void selectedIDChanged();
    void autoOpenedIDChanged();
    void requestedIDChanged();
    void discoveryFailedChanged();
    void frameFailuresChanged();
    void sequenceChanged();
    void canSendInputChanged();
    void isUnavailableChanged();

private:
    struct QueuedInput {
        BrowserSession session;
        BrowserFrame frame;
        qint64 number = 0;
        BrowserInput input;
    };

    using Signal = void (BrowserModel::*)();

    // The one setter: stores and notifies only when the value changes.
    template <typename T>
    void assign(T& field, T value, Signal changed);

    void setItems(QList<BrowserListing::Item> items);
    void setSession(std::optional<BrowserSession> session);
    void setFrame(std::optional<BrowserFrame> frame);
    void setOwnsControl(bool owns);
    void setCanControl(bool can);
    void setBusy(bool busy);
    void setNotice(std::optional<QString> notice);
    void setAutoOpenedID(std::optional<QUuid> id);
    void setRequestedID(std::optional<QUuid> id);
    void setDiscoveryFailed(bool failed);
    void setFrameFailures(qint64 failures);
    void setSequence(qint64 sequence);
    void inputsOfCanSendInputChanged();
    void inputsOfIsUnavailableChanged();

    void listingArrived(ServiceResult<BrowserListing> listing);
    void chosenSessionArrived(const QUuid& chosen, ServiceResult<BrowserSession> answer);
    void discoveryFailure(const ServiceError& error);
    void frameArrived(const BrowserSession& shown, ServiceResult<BrowserFrame> frame);
    void sendControl(const BrowserSession& shown, Control control);
    void controlAnswered(const BrowserSession& shown, Control control,
                         ServiceResult<BrowserSession> answer);
    void handBackReread(const BrowserSession& shown, ServiceResult<BrowserSession> answer);
    void postNextInputs();
    void inputAnswered(const QUuid& sessionId, qint64 generation, ServiceResult<void> result);
    void applySession(const BrowserSession& session);
    void resetSession();

    // Starts a request and keeps its handle until its callback runs; a request that fails
    // before it is sent leaves nothing to keep.
    template <typename Start>
    void track(Start start);
    void finished(quint64 request) { m_requests.erase(request); }

    QVariantList itemsForView() const;
    QVariant sessionForView() const;
    QVariant frameForView() const;
    QString noticeText() const { return m_notice.value_or(QString()); }
    QString selectedIDText() const;
    void setSelectedIDText(const QString& id);
    QString autoOpenedIDText() const;
    QString requestedIDText() const;

    APIClient& m_api;
    const QUuid m_agent;

    QList<BrowserListing::Item> m_items;
    std::optional<BrowserSession> m_session;
    std::optional<BrowserFrame> m_frame;
    bool m_ownsControl = false;
    bool m_canControl = false;
    bool m_busy = false;
    std::optional<QString> m_notice;
    bool m_isPresented = false;
    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_autoOpenedID;
    std::optional<QUuid> m_requestedID;
    bool m_discoveryFailed = false;
    qint64 m_frameFailures = 0;
    qint64 m_sequence = 0;

    // Inputs wait here in call order; one post is in flight at a time.
    std::deque<QueuedInput> m_inputs;
    bool m_posting = false;
    bool m_pumping = false;
    RequestHandle m_inputPost;
    // A hand-back to the assistant waiting for the queued inputs to finish.
    std::optional<BrowserSession> m_handBackAfterInputs;

    std::map<quint64, RequestHandle> m_requests;
    quint64 m_lastRequest = 0;
};

} // namespace VorlaCore
