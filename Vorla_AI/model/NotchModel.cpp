#include "model/NotchModel.h"

#include "model/Assign.h"
#include "model/PanelSettings.h"

#include "appearance/AppearanceSettings.h"

#include "config/Settings.h"
#include "conversation/LiveConversation.h"

#include <QWindow>

#include <utility>

namespace VorlaShell {

using NotchGeometry::ChatSize;
using NotchGeometry::DockEdge;
using RorUdad::StagingSession;

namespace {

// The geometry before the panel controller has picked a screen: a 1512 × 982 screen at the
// origin without a notch.
NotchGeometry::NotchGeometry initialGeometry()
{
    return NotchGeometry::NotchGeometry(QRectF(0, 0, 1512, 982), std::nullopt, 0, std::nullopt,
                                        std::nullopt);
}

} // namespace

NotchModel::NotchModel(Environment environment, Children children, QObject* parent)
    : QObject(parent), m_clock(environment.clock), m_settings(environment.settings),
      m_accessibility(environment.accessibility ? environment.accessibility : &m_motionOn),
      m_geometry(initialGeometry()),
      m_session(std::make_unique<StagingSession>(std::move(environment.endpoint), m_clock,
                                                 std::move(environment.socketFactory))),
      m_children(std::move(children)), m_replies(std::make_unique<UnreadReplies>(m_clock))
{
    Q_ASSERT(m_children.recorder && m_children.notifications && m_children.webChat &&
             m_children.webSignIn && m_children.vault && m_children.google);

    m_chatSize = PanelSettings::chatSize(m_settings);
    m_dockEdge = PanelSettings::dockEdge(m_settings);
    m_dockPosition = PanelSettings::dockVerticalPosition(m_settings);

    // Restores the saved session before any request.
    m_signIn = std::make_unique<SignInSession>(*m_session, m_clock, std::move(environment.info),
                                               *m_children.webChat, *m_children.webSignIn,
                                               std::move(m_children.vault),
                                               std::move(m_children.google), signInPanel());
    connect(m_signIn.get(), &SignInSession::signingInChanged, this, &NotchModel::signingInChanged);
    connect(m_replies.get(), &UnreadReplies::countChanged, this,
            &NotchModel::unreadMessagesChanged);
    connect(m_replies.get(), &UnreadReplies::cueStartedChanged, this,
            &NotchModel::replyCueStartedChanged);
    connect(m_replies.get(), &UnreadReplies::pendingUpdateChanged, this,
            &NotchModel::pendingUpdateChanged);
    m_tour = std::make_unique<TourProgress>(m_clock, m_settings, tourPanel());
    connect(m_tour.get(), &TourProgress::tourChanged, this, &NotchModel::onboardingChanged);
    connect(m_tour.get(), &TourProgress::highlightChanged, this, &NotchModel::tourHighlightChanged);

    installChildCallbacks();
    connect(m_session.get(), &StagingSession::stateChanged, this, &NotchModel::sessionChanged);

    // The page hears the chat size and the appearance now, and again whenever one changes.
    m_appearance = std::make_unique<AppearanceSettings>(m_settings);
    connect(m_appearance.get(), &AppearanceSettings::backgroundChanged, this,
            &NotchModel::pushAppearance);
    connect(m_appearance.get(), &AppearanceSettings::glassChanged, this,
            &NotchModel::pushAppearance);
    connect(this, &NotchModel::chatSizeChanged, this, &NotchModel::pushAppearance);
    pushAppearance();
}

NotchModel::~NotchModel()
{
    // The children go before the session: nothing the session or its client still signals
    // while it is torn down may reach them.
    m_session->api().disconnect(this);
    m_session->disconnect(this);
}

void NotchModel::pushAppearance()
{
    // Both settings change as one: the page hears the pair once, not once for each key.
    const auto appearance =
        std::tuple(m_chatSize, m_appearance->backgroundValue(), m_appearance->glassValue());
    if (m_pushedAppearance == appearance)
        return;
    m_pushedAppearance = appearance;
    m_children.webChat->updateAppearance(m_chatSize, m_appearance->backgroundValue(),
                                         m_appearance->glassValue());
}

SignInSession::Panel NotchModel::signInPanel()
{
    // The sign-in session is the model's own and goes before it.
    return {.signInWindow =
                [this] { return m_panelRequests ? m_panelRequests->signInWindow() : nullptr; },
            .bringToFront =
                [this](QWindow* window) {
                    if (m_panelRequests)
                        m_panelRequests->bringToFront(window);
                },
            .signInStarted =
                [this] {
                    setError(std::nullopt);
                    if (m_presentation != Presentation::Window)
                        ask(Presentation::Resting);
                },
            .showError = [this](const QString& text) { setError(text); },
            .openChat = [this] { openChat(); }};
}

void NotchModel::setOpenTrigger(const QString& trigger)
{
    if (!assign(m_openTrigger, trigger))
        return;
    m_tour->setOpenTrigger(trigger);
    emit openTriggerChanged();
}

void NotchModel::setHoldWorksEverywhere(bool everywhere)
{
    if (!assign(m_holdWorksEverywhere, everywhere))
        return;
    m_tour->setHoldWorksEverywhere(everywhere);
    emit holdWorksEverywhereChanged();
}

void NotchModel::setHoldTrigger(const QString& trigger)
{
    if (!assign(m_holdTrigger, trigger))
        return;
    m_tour->setHoldTrigger(trigger);
    emit holdTriggerChanged();
}

TourProgress::Panel NotchModel::tourPanel()
{
    // The tour progress is the model's own and goes before it.
    return {.showWindow = [this](Onboarding& tour) -> QWindow* {
                return m_panelRequests ? m_panelRequests->showOnboardingWindow(*this, tour)
                                       : nullptr;
            },
            // The panel moves the window; without one the window stays with whoever made it (a
            // tour window goes with the model).
            .endWindow =
                [this](QWindow* window) {
                    if (m_panelRequests)
                        m_panelRequests->fadeOnboardingWindow(window);
                },
            // The tour is gone, so this opens the chat, where a signed-out member meets sign-in.
            .finished = [this] { openChat(); }};
}

void NotchModel::tearDown()
{
    webChat().unload();
    recorder().discardRecording();
    if (RorUdad::LiveConversation* conversation = m_session->conversation())
        conversation->stop();
}

void NotchModel::installChildCallbacks()
{
    const QPointer<NotchModel> model(this);
    m_children.recorder->onFinished = [model](const RorUdad::VoiceClip& clip) {
        if (model)
            model->voiceClipFinished(clip);
    };
    m_children.recorder->onFailure = [model](const QString& text) {
        if (model)
            model->recordingFailed(text);
    };
    m_children.notifications->onOpen = [model](const QUuid& agentId) {
        if (model)
            model->notificationOpened(agentId);
    };
    // The page's theme is the member's setting, not the model's: it holds only the settings.
    m_children.webChat->onThemeChanged = [settings = QPointer(&m_settings)](const QString& theme) {
        if (settings)
            AppearanceSettings::pageThemeReported(*settings, theme);
    };
}

// ---------------------------------------------------------------------------------------
// Setters

void NotchModel::setPresentation(Presentation presentation)
{
    if (assign(m_presentation, presentation))
        emit presentationChanged();
}

void NotchModel::setGeometry(const NotchGeometry::NotchGeometry& geometry)
{
    m_geometry = geometry;
    emit geometryChanged();
}

void NotchModel::setError(std::optional<QString> error)
{
    if (assign(m_error, std::move(error)))
        emit errorChanged();
}

void NotchModel::setEscapeShortcutAvailable(bool available)
{
    if (assign(m_escapeShortcutAvailable, available))
        emit escapeShortcutAvailableChanged();
}

void NotchModel::setHovered(bool hovered)
{
    if (assign(m_hovered, hovered))
        emit hoveredChanged();
}

void NotchModel::setReplyCueStarted(std::optional<QDateTime> started)
{
    m_replies->setCueStarted(std::move(started));
}

void NotchModel::setPendingUpdate(std::optional<QString> version)
{
    m_replies->setPendingUpdate(std::move(version));
}

void NotchModel::stageUpdate(const QString& version)
{
    m_replies->stageUpdate(version);
}

void NotchModel::setDockEdge(DockEdge edge)
{
    if (assign(m_dockEdge, edge))
        emit dockEdgeChanged();
}

void NotchModel::setDockPosition(double position)
{
    if (assign(m_dockPosition, position))
        emit dockPositionChanged();
}

void NotchModel::setDragging(bool dragging)
{
    if (!assign(m_isDragging, dragging))
        return;
    emit isDraggingChanged();
    if (!dragging)
        (void)tourTakes(TourProgress::Event::DragEnded);
}

void NotchModel::setChatSizeValue(ChatSize size)
{
    if (assign(m_chatSize, size))
        emit chatSizeChanged();
}

void NotchModel::setHoldingShortcut(bool holding)
{
    if (assign(m_holdingShortcut, holding))
        emit holdingShortcutChanged();
}

void NotchModel::setRecordingAgent(std::optional<QUuid> agent)
{
    if (assign(m_recordingAgent, agent))
        emit recordingAgentChanged();
}

// ---------------------------------------------------------------------------------------
// Computed values

QSizeF NotchModel::panelSize() const
{
    return panelSize(m_geometry, m_dockEdge);
}

QSizeF NotchModel::panelSize(const NotchGeometry::NotchGeometry& geometry, DockEdge edge) const
{
    switch (m_presentation) {
    case Presentation::Chat:
        return geometry.chatSize(displayedChatSize(), edge);
    case Presentation::Listening:
        return geometry.listeningSize(edge);
    case Presentation::Resting:
    case Presentation::Window:
        break;
    }
    return geometry.closedSize(edge);
}

ChatSize NotchModel::displayedChatSize() const
{
    if (m_chatSize == ChatSize::Compact && !m_session->conversation())
        return ChatSize::Large;
    return m_chatSize;
}

QRectF NotchModel::panelFrame(const QSizeF& size) const
{
    return m_geometry.dockFrame(m_dockEdge, size, m_dockPosition);
}

void NotchModel::ask(Presentation presentation)
{
    if (m_panelRequests)
        m_panelRequests->present(presentation);
}

void NotchModel::askComposerFocus()
{
    if (m_panelRequests)
        m_panelRequests->focusComposer();
}

} // namespace VorlaShell
