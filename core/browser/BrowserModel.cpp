/*
 * Keeps the state a browser view shows and changes it as answers arrive. A listing picks a
 * session, reading that session goes through applySession, and frames and inputs are then tied to
 * its id and control generation. Requests remember the session they were made for, so their
 * callbacks can tell whether the answer still fits. Inputs pass through one queue with a single
 * post in flight, and a hand-back of control waits until that queue is empty. Fields are written
 * through setters, which also notify the values computed from them.
 */
#include "browser/BrowserModel.h"

#include "browser/BrowserCalls.h"
#include "text/StrictText.h"

#include <QVariantMap>

namespace VorlaCore {

namespace {

// Null when the error is of another kind, such as a decode error; the helpers below accept that
// null. The pointer refers into `error` and is valid only as long as it.
const APIError* apiError(const ServiceError& error)
{
    return std::get_if<APIError>(&error);
}

bool isUnavailableWith(const APIError* error, int status)
{
    return error && error->kind() == APIError::Kind::Unavailable && error->status() == status;
}

// The member is no longer allowed to see this browser at all.
bool endsAccess(const APIError* error)
{
    return error && (error->kind() == APIError::Kind::SignedOut ||
                     error->kind() == APIError::Kind::Forbidden);
}

QString optionalUuidText(const std::optional<QUuid>& id)
{
    return id ? uuidText(*id) : QString();
}

} // namespace

BrowserModel::BrowserModel(APIClient& api, const QUuid& agent, QObject* parent)
    : QObject(parent), m_api(api), m_agent(agent)
{
}

BrowserModel::~BrowserModel() = default;

// ---------------------------------------------------------------------------------------
// Fields

template <typename T>
void BrowserModel::assign(T& field, T value, Signal changed)
{
    // An equal value returns before the store, so a view that writes back what it has just read
    // causes no notification loop.
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

// canSendInput is computed and not stored, so each setter of a field it reads has to call this.
// The signal means that the result may have changed, not that it has. A new condition in
// canSendInput needs the same call in its setter, or views keep the old result.
void BrowserModel::inputsOfCanSendInputChanged()
{
    emit canSendInputChanged();
}

void BrowserModel::inputsOfIsUnavailableChanged()
{
    emit isUnavailableChanged();
}

void BrowserModel::setItems(QList<BrowserListing::Item> items)
{
    // Items define no equality: every assignment counts as a change.
    m_items = std::move(items);
    emit itemsChanged();
}

void BrowserModel::setSession(std::optional<BrowserSession> session)
{
    if (m_session == session)
        return;
    m_session = std::move(session);
    emit sessionChanged();
    inputsOfCanSendInputChanged();
}

// Frames are not compared, so clearing an already empty frame also notifies.
void BrowserModel::setFrame(std::optional<BrowserFrame> frame)
{
    m_frame = std::move(frame);
    emit frameChanged();
    inputsOfCanSendInputChanged();
}

void BrowserModel::setOwnsControl(bool owns)
{
    if (m_ownsControl == owns)
        return;
    m_ownsControl = owns;
    emit ownsControlChanged();
    inputsOfCanSendInputChanged();
}

void BrowserModel::setCanControl(bool can)
{
    if (m_canControl == can)
        return;
    m_canControl = can;
    emit canControlChanged();
    inputsOfCanSendInputChanged();
}

void BrowserModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
    inputsOfCanSendInputChanged();
}

void BrowserModel::setNotice(std::optional<QString> notice)
{
    assign(m_notice, std::move(notice), &BrowserModel::noticeChanged);
}

void BrowserModel::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    emit isPresentedChanged();
    inputsOfCanSendInputChanged();
}

void BrowserModel::setSelectedID(const std::optional<QUuid>& id)
{
    assign(m_selectedID, id, &BrowserModel::selectedIDChanged);
}

void BrowserModel::setAutoOpenedID(std::optional<QUuid> id)
{
    assign(m_autoOpenedID, id, &BrowserModel::autoOpenedIDChanged);
}

void BrowserModel::setRequestedID(std::optional<QUuid> id)
{
    assign(m_requestedID, id, &BrowserModel::requestedIDChanged);
}

void BrowserModel::setDiscoveryFailed(bool failed)
{
    if (m_discoveryFailed == failed)
        return;
    m_discoveryFailed = failed;
    emit discoveryFailedChanged();
    inputsOfCanSendInputChanged();
    inputsOfIsUnavailableChanged();
}

void BrowserModel::setFrameFailures(qint64 failures)
{
    if (m_frameFailures == failures)
        return;
    m_frameFailures = failures;
    emit frameFailuresChanged();
    inputsOfCanSendInputChanged();
    inputsOfIsUnavailableChanged();
}

void BrowserModel::setSequence(qint64 sequence)
{
    assign(m_sequence, sequence, &BrowserModel::sequenceChanged);
}

// With the limit at 3, two failed fetches still count as available and the third does not.
bool BrowserModel::isUnavailable() const
{
    return m_discoveryFailed || m_frameFailures >= unavailableFrameFailures;
}

// The member must see the view, hold control and have a frame of the session's present generation.
// A frame of generation 4 allows no input once the session is at 5, since the picture predates the
// change of control. The tests for a session and a frame stand before the lines that read them.
bool BrowserModel::canSendInput() const
{
    return m_isPresented && m_canControl && m_ownsControl && !m_busy && !m_discoveryFailed &&
           m_frameFailures < unavailableFrameFailures && m_session &&
           m_session->control == Control::Human && m_frame &&
           m_frame->generation == m_session->controlGeneration;
}

template <typename Start>
void BrowserModel::track(Start start)
{
    // The number is taken before the start because the callback needs it and may run inside
    // start(). In that case finished() finds nothing to erase, and the handle is no longer running
    // and is not stored. Since start() runs before track returns, the callers' outer lambdas may
    // capture locals by reference; the inner callbacks may not.
    const quint64 request = ++m_lastRequest;
    RequestHandle handle = start(request);
    if (handle.isRunning())
        m_requests.emplace(request, std::move(handle));
}

// ---------------------------------------------------------------------------------------
// Sessions

void BrowserModel::refreshSessions()
{
    track([this](quint64 request) {
        return listBrowserSessions(m_api, m_agent, [this, request](auto listing) {
            finished(request);
            listingArrived(std::move(listing));
        });
    });
}

void BrowserModel::listingArrived(ServiceResult<BrowserListing> listing)
{
    if (!listing)
        return discoveryFailure(listing.error());
    setItems(listing->items);
    setCanControl(listing->canControl);

    // A session asked for through presentSession outranks the selected one.
    const std::optional<QUuid> target = m_requestedID ? m_requestedID : m_selectedID;
    const BrowserListing::Item* chosen = nullptr;
    if (target) {
        for (const BrowserListing::Item& item : std::as_const(m_items)) {
            if (item.id == *target) {
                chosen = &item;
                break;
            }
        }
    }
    // A lone session is taken without asking, even if the selected one has vanished. It does not
    // stand in for a requested session: that case ends in the notice that the session is gone.
    if (!chosen && !m_requestedID && m_items.size() == 1)
        chosen = &m_items.first();

    if (!chosen) {
        setSession(std::nullopt);
        setFrame(std::nullopt);
        setOwnsControl(false);
        if (m_requestedID)
            setNotice(sessionGoneNotice);
        else if (m_items.size() >= 2)
            setNotice(chooseSessionNotice);
        else
            setNotice(std::nullopt);
        return;
    }

    // `chosen` points into m_items, and setSelectedID emits a signal whose receivers may run other
    // code. The copies keep the id and the chat session id valid whatever happens to the list.
    const QUuid chosenID = chosen->id;
    const QString chatSessionId = chosen->chatSessionId;
    setSelectedID(chosenID);
    // No id is passed, so this reads the chat's "current" session, which may differ from the
    // listed one. chosenSessionArrived compares the ids for that reason.
    track([this, chosenID, &chatSessionId](quint64 request) {
        return fetchBrowserSession(m_api, m_agent, chatSessionId, std::nullopt, std::nullopt,
                                   [this, request, chosenID](auto answer) {
                                       finished(request);
                                       chosenSessionArrived(chosenID, std::move(answer));
                                   });
    });
}

void BrowserModel::chosenSessionArrived(const QUuid& chosen, ServiceResult<BrowserSession> answer)
{
    if (!answer)
        return discoveryFailure(answer.error());
    // The member picked another session meanwhile, or the chat session now shows another.
    if (m_selectedID != chosen || answer->id != chosen)
        return;
    applySession(*answer);
    if (m_discoveryFailed) {
        setNotice(std::nullopt);
        setDiscoveryFailed(false);
    }
    // Opens the view once for a session: after the member dismisses it, later refreshes with the
    // same id leave it closed. Only the last opened id is kept, so going from one session to a
    // second and back opens it again.
    if (m_autoOpenedID != answer->id) {
        setAutoOpenedID(answer->id);
        setPresented(true);
    }
}

void BrowserModel::discoveryFailure(const ServiceError& error)
{
    // Read before resetSession can clear the session, so losing access while a session was shown
    // still records the failure.
    setDiscoveryFailed(m_session.has_value());
    const APIError* api = apiError(error);
    // Ended access and a 404 clear the session; after other errors it stays on show, and the next
    // refresh can recover it.
    if (endsAccess(api) || isUnavailableWith(api, 404))
        resetSession();
    setNotice(discoveryFailedNotice);
}

void BrowserModel::presentSession(const std::optional<QUuid>& id)
{
    // Without an id this withdraws an earlier request but keeps the selection and the session
    // shown.
    setRequestedID(id);
    if (id)
        setSelectedID(id);
    setPresented(true);
    // The old session and its frame go at once, so the view does not show one browser under the id
    // of another until the refresh answers.
    if (id && (!m_session || m_session->id != *id)) {
        setSession(std::nullopt);
        setFrame(std::nullopt);
        setOwnsControl(false);
    }
}

void BrowserModel::presentSession(const QString& id)
{
    presentSession(id.isEmpty() ? std::nullopt : parseUuid(id));
}

void BrowserModel::applySession(const BrowserSession& session)
{
    // Answers can overtake each other. With generation 5 on show, an answer of generation 4 for
    // the same session is older and is ignored; an equal generation is applied and keeps the
    // frame.
    if (m_session && m_session->id == session.id &&
        session.controlGeneration < m_session->controlGeneration)
        return;
    // Ownership, frame, input number and failure count belong to one session and generation, so a
    // change of either starts them afresh. They are cleared before the new session is stored, so
    // no receiver of sessionChanged sees it beside the old frame.
    if (!m_session || m_session->id != session.id ||
        m_session->controlGeneration != session.controlGeneration) {
        setOwnsControl(false);
        setFrame(std::nullopt);
        setSequence(0);
        setFrameFailures(0);
    }
    setSession(session);
    if (session.control != Control::Human)
        setOwnsControl(false);
}

// The listing, the selection and the notice stay. The right to control is withdrawn until the next
// listing grants it again.
void BrowserModel::resetSession()
{
    setSession(std::nullopt);
    setFrame(std::nullopt);
    setOwnsControl(false);
    setCanControl(false);
}

// ---------------------------------------------------------------------------------------
// Frames

void BrowserModel::refreshFrame()
{
    if (!m_isPresented || !m_session)
        return;
    // This copy goes into the callback as the record of what was asked for, since m_session may be
    // another by the time the frame arrives.
    const BrowserSession shown = *m_session;
    track([this, &shown](quint64 request) {
        return fetchBrowserFrame(m_api, m_agent, shown, [this, request, shown](auto frame) {
            finished(request);
            frameArrived(shown, std::move(frame));
        });
    });
}

void BrowserModel::frameArrived(const BrowserSession& shown, ServiceResult<BrowserFrame> frame)
{
    if (frame) {
        // The session must be the one asked for, and the frame must carry its generation too. If
        // control moves from generation 3 to 4 during the fetch, the late frame is dropped; it
        // neither counts as a failure nor resets the count.
        if (!m_isPresented || !m_session || m_session->id != shown.id ||
            m_session->controlGeneration != shown.controlGeneration ||
            frame->generation != shown.controlGeneration)
            return;
        setFrame(std::move(*frame));
        setFrameFailures(0);
        return;
    }
    const APIError* api = apiError(frame.error());
    // The frame is not ready yet: not a failure.
    if (isUnavailableWith(api, 409))
        return;
    if (endsAccess(api))
        resetSession();
    setFrameFailures(m_frameFailures + 1);
}

// Sets the count straight to the limit instead of keeping a flag of its own, so isUnavailable
// holds at once and setting the count back to 0 ends it.
void BrowserModel::stopFrames()
{
    setFrame(std::nullopt);
    setFrameFailures(unavailableFrameFailures);
}

// ---------------------------------------------------------------------------------------
// Control

void BrowserModel::setControl(Control control)
{
    if (m_busy || !m_canControl || !m_session || control == Control::Paused)
        return;
    const BrowserSession shown = *m_session;
    // Busy also makes canSendInput false, so no input can join the queue while a hand-back waits
    // for it to drain. Each way out of the control change has to clear it, or control and input
    // stay locked.
    setBusy(true);
    setNotice(std::nullopt);
    // Every input queued before a hand-back reaches the browser before the assistant
    // drives again.
    if (control == Control::Agent && (m_posting || !m_inputs.empty())) {
        // Ownership is kept meanwhile, because postNextInputs skips inputs once it is gone. That
        // method sends the hand-back when the last post has been answered.
        m_handBackAfterInputs = shown;
        return;
    }
    sendControl(shown, control);
}

void BrowserModel::sendControl(const BrowserSession& shown, Control control)
{
    // The session may have changed while the hand-back waited in line. There is then nothing to
    // hand back, and only busy is released.
    if (!m_session || m_session->id != shown.id)
        return setBusy(false);
    track([this, &shown, control](quint64 request) {
        return fetchBrowserSession(m_api, m_agent, shown.chatSessionId, shown.id, control,
                                   [this, request, shown, control](auto answer) {
                                       finished(request);
                                       controlAnswered(shown, control, std::move(answer));
                                   });
    });
}

void BrowserModel::controlAnswered(const BrowserSession& shown, Control control,
                                   ServiceResult<BrowserSession> answer)
{
    if (answer) {
        // An answer for a session no longer on show changes nothing but busy.
        if (m_session && m_session->id == shown.id) {
            applySession(*answer);
            // applySession may have refused the answer as older than the session on show.
            // Comparing the two afterwards grants ownership only if the answer really became the
            // current session.
            setOwnsControl(control == Control::Human && m_session == *answer &&
                           answer->control == Control::Human);
            // applySession resets the number only when the session or generation changes; here it
            // restarts in either case, so the next input is number 1.
            setSequence(0);
        }
        return setBusy(false);
    }
    // Without a confirmed answer the member is not treated as the owner, whichever way control was
    // to move.
    setOwnsControl(false);
    if (control == Control::Human) {
        setNotice(controlNotConfirmedNotice);
        return setBusy(false);
    }
    // The hand-back may have happened even though its answer was lost: read it back.
    track([this, &shown](quint64 request) {
        // With neither id nor control this is a plain read, so the change is not posted a second
        // time. Busy stays set until handBackReread has judged the result.
        return fetchBrowserSession(m_api, m_agent, shown.chatSessionId, std::nullopt, std::nullopt,
                                   [this, request, shown](auto reread) {
                                       finished(request);
                                       handBackReread(shown, std::move(reread));
                                   });
    });
}

void BrowserModel::handBackReread(const BrowserSession& shown, ServiceResult<BrowserSession> answer)
{
    // Only the same session under the assistant's control proves the hand-back. A failed read,
    // another session or a human still in control all lead to the notice.
    if (answer && answer->id == shown.id && answer->control == Control::Agent && m_session &&
        m_session->id == shown.id)
        applySession(*answer);
    else
        setNotice(controlNotConfirmedNotice);
    setBusy(false);
}

// ---------------------------------------------------------------------------------------
// Input

void BrowserModel::sendInput(const BrowserInput& input)
{
    // An input refused here is dropped without using up a number.
    if (!canSendInput())
        return;
    setSequence(m_sequence + 1);
    // The session and frame are stored with the input, so it stays aimed at the picture the member
    // saw even if a newer frame arrives while it waits.
    m_inputs.push_back(QueuedInput{*m_session, *m_frame, m_sequence, input});
    postNextInputs();
}

void BrowserModel::postNextInputs()
{
    // A post that fails before it is sent answers inside the loop below, which goes on.
    if (m_pumping)
        return;
    m_pumping = true;
    while (!m_posting && !m_inputs.empty()) {
        QueuedInput next = std::move(m_inputs.front());
        m_inputs.pop_front();
        // Each input is judged when its turn comes, against the session as it is then.
        if (!m_ownsControl || !m_session || m_session->control != Control::Human ||
            m_session->id != next.session.id ||
            m_session->controlGeneration != next.frame.generation)
            continue;
        const QUuid sessionId = m_session->id;
        const qint64 generation = m_session->controlGeneration;
        // Must be set before the post: a refused post runs inputAnswered inside the call, which
        // clears it. Set afterwards, it would stay true with no answer to come, and the queue
        // would stall.
        m_posting = true;
        RequestHandle post =
            sendBrowserInput(m_api, m_agent, next.session, next.frame, next.number, next.input,
                             [this, sessionId, generation](auto result) {
                                 inputAnswered(sessionId, generation, result);
                             });
        // Still true means that the answer is outstanding and the handle must be kept; otherwise
        // the post is already over.
        if (m_posting)
            m_inputPost = std::move(post);
    }
    m_pumping = false;

    // Reached with an empty queue and no post in flight. The exchange clears the waiting hand-back
    // before it is sent, so a later call cannot send it twice.
    if (!m_posting && m_inputs.empty() && m_handBackAfterInputs) {
        const BrowserSession shown = *std::exchange(m_handBackAfterInputs, std::nullopt);
        sendControl(shown, Control::Agent);
    }
}

void BrowserModel::inputAnswered(const QUuid& sessionId, qint64 generation,
                                 ServiceResult<void> result)
{
    m_posting = false;
    // A late failure from an earlier session or generation is ignored. For the current one the
    // frame is dropped, which blocks new input until a fresh frame arrives.
    if (!result && m_session && m_session->id == sessionId &&
        m_session->controlGeneration == generation) {
        setNotice(inputRejectedNotice);
        setFrame(std::nullopt);
    }
    // The queue moves on after a failure too; the failed input is not sent again.
    postNextInputs();
}

// ---------------------------------------------------------------------------------------
// The view's side: ids as text

QVariantList BrowserModel::itemsForView() const
{
    QVariantList list;
    for (const BrowserListing::Item& item : m_items)
        list.append(QVariantMap{{QStringLiteral("id"), uuidText(item.id)},
                                {QStringLiteral("chatSessionId"), item.chatSessionId},
                                {QStringLiteral("currentUrl"), item.currentUrl}});
    return list;
}

QVariant BrowserModel::sessionForView() const
{
    // An invalid QVariant lets a view tell the absence of a session from a session with empty
    // fields.
    if (!m_session)
        return {};
    // The view looks these keys up by name at run time, so renaming one still compiles here but
    // breaks the bindings that read it.
    return QVariantMap{{QStringLiteral("contract"), m_session->contract},
                       {QStringLiteral("id"), uuidText(m_session->id)},
                       {QStringLiteral("chatSessionId"), m_session->chatSessionId},
                       {QStringLiteral("control"), rawValue(m_session->control)},
                       {QStringLiteral("controlGeneration"), m_session->controlGeneration},
                       {QStringLiteral("viewport"),
                        QVariantMap{{QStringLiteral("width"), m_session->viewport.width},
                                    {QStringLiteral("height"), m_session->viewport.height}}},
                       {QStringLiteral("expiresAt"), m_session->expiresAt}};
}

QVariant BrowserModel::frameForView() const
{
    if (!m_frame)
        return {};
    return QVariantMap{{QStringLiteral("data"), m_frame->data},
                       {QStringLiteral("sequence"), m_frame->sequence},
                       {QStringLiteral("generation"), m_frame->generation},
                       {QStringLiteral("width"), m_frame->width},
                       {QStringLiteral("height"), m_frame->height}};
}

QString BrowserModel::selectedIDText() const
{
    return optionalUuidText(m_selectedID);
}

// An empty text clears the selection. Only the stored id changes; the session and frame on show
// are left as they are.
void BrowserModel::setSelectedIDText(const QString& id)
{
    setSelectedID(id.isEmpty() ? std::nullopt : parseUuid(id));
}

QString BrowserModel::autoOpenedIDText() const
{
    return optionalUuidText(m_autoOpenedID);
}

QString BrowserModel::requestedIDText() const
{
    return optionalUuidText(m_requestedID);
}

} // namespace VorlaCore
