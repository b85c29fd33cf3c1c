#pragma once

#include "model/AccessibilitySettings.h"
#include "model/CookieVault.h"
#include "model/GoogleSignInClient.h"
#include "model/Onboarding.h"
#include "model/Recorder.h"
#include "model/ReplyNotifier.h"
#include "model/SignInPage.h"
#include "model/SignInSession.h"
#include "model/TourProgress.h"
#include "model/UnreadReplies.h"
#include "model/WebChat.h"

#include "ChatSize.h"
#include "DockEdge.h"
#include "NotchGeometry.h"
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include "api/Endpoint.h"
#include "time/Clock.h"
#include "wire/ChatMessage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QWindow;

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class AppearanceSettings;
class PanelRequests;
class UpdateRequests;

// The one central model of the shell: what the panel shows and at which size and place, the
// error line, the running tour, and the operations that decide what the panel shows in answer
// to the member. It never moves a window: it asks its panel requests for a presentation or a
// window, and the panel controller writes the resulting presentation back.
//
// It owns the chat session and the shell's long-lived children. The member's sign-in and
// session live in a SignInSession, the unread replies, their cue and the staged update in an
// UnreadReplies, the running tour in a TourProgress; the model's properties and operations
// forward to them. Every callback it
// installs on its children holds the model weakly, so a late call after the model is gone
// does nothing. Properties notify only when their value changes; the geometry notifies on
// every store.
class NotchModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the panel model.")
    Q_PROPERTY(Presentation presentation READ presentation WRITE setPresentation NOTIFY
                   presentationChanged)
    Q_PROPERTY(NotchGeometry::NotchGeometry geometry READ geometry WRITE setGeometry NOTIFY
                   geometryChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool escapeShortcutAvailable READ escapeShortcutAvailable WRITE
                   setEscapeShortcutAvailable NOTIFY escapeShortcutAvailableChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(int unreadMessages READ unreadMessages NOTIFY unreadMessagesChanged)
    Q_PROPERTY(std::optional<QDateTime> replyCueStarted READ replyCueStarted WRITE
                   setReplyCueStarted NOTIFY replyCueStartedChanged)
    Q_PROPERTY(std::optional<QString> pendingUpdate READ pendingUpdate WRITE setPendingUpdate NOTIFY
                   pendingUpdateChanged)
    Q_PROPERTY(NotchGeometry::ChatSize chatSize READ chatSize NOTIFY chatSizeChanged)
    Q_PROPERTY(
        NotchGeometry::DockEdge dockEdge READ dockEdge WRITE setDockEdge NOTIFY dockEdgeChanged)
    Q_PROPERTY(
        double dockPosition READ dockPosition WRITE setDockPosition NOTIFY dockPositionChanged)
    Q_PROPERTY(bool isDragging READ isDragging WRITE setDragging NOTIFY isDraggingChanged)
    Q_PROPERTY(bool holdingShortcut READ holdingShortcut NOTIFY holdingShortcutChanged)
    Q_PROPERTY(std::optional<QUuid> recordingAgent READ recordingAgent NOTIFY recordingAgentChanged)
    Q_PROPERTY(VorlaShell::Onboarding* onboarding READ onboarding NOTIFY onboardingChanged)
    Q_PROPERTY(bool tourHighlight READ tourHighlight NOTIFY tourHighlightChanged)
    Q_PROPERTY(QString openTrigger READ openTrigger NOTIFY openTriggerChanged)
    Q_PROPERTY(bool holdWorksEverywhere READ holdWorksEverywhere NOTIFY holdWorksEverywhereChanged)
    Q_PROPERTY(QString holdTrigger READ holdTrigger NOTIFY holdTriggerChanged)

public:
    enum class Presentation { Resting, Chat, Listening, Window };
    Q_ENUM(Presentation)
    // Whether the panel shows its content open: the chat or the listening view.
    static bool isOpen(Presentation presentation)
    {
        return presentation == Presentation::Chat || presentation == Presentation::Listening;
    }

    using Done = std::function<void()>;

    static inline const QString signInToRecordText =
        QStringLiteral("Sign in to record a voice message.");

    // What the model runs on. The clock and the settings must outlive the model.
    struct Environment {
        VorlaCore::Endpoint endpoint;
        VorlaCore::Clock& clock;
        VorlaCore::Settings& settings;
        // The information keys (production: VorlaCore::Info::dictionary()).
        QJsonObject info;
        // Empty: each conversation opens its own chat WebSocket.
        RorUdad::StagingSession::AgentSocketFactory socketFactory = {};
        // The desktop's accessibility settings, which must outlive the model; without them
        // motion stays on.
        AccessibilitySettings* accessibility = nullptr;
    };
    // The children, each required; the model owns them for its whole life (the vault and the
    // Google client through its sign-in session).
    struct Children {
        std::unique_ptr<Recorder> recorder;
        std::unique_ptr<ReplyNotifier> notifications;
        std::unique_ptr<WebChat> webChat;
        std::unique_ptr<SignInPage> webSignIn;
        std::unique_ptr<CookieVault> vault;
        std::unique_ptr<GoogleSignInClient> google;
    };

    NotchModel(Environment environment, Children children, QObject* parent = nullptr);
    ~NotchModel() override;

    // -- State ----------------------------------------------------------------------------
    Presentation presentation() const { return m_presentation; }
    void setPresentation(Presentation presentation);
    const NotchGeometry::NotchGeometry& geometry() const { return m_geometry; }
    void setGeometry(const NotchGeometry::NotchGeometry& geometry);
    RorUdad::StagingSession& session() const { return *m_session; }
    bool signingIn() const { return m_signIn->signingIn(); }
    const std::optional<QString>& error() const { return m_error; }
    void setError(std::optional<QString> error);
    bool escapeShortcutAvailable() const { return m_escapeShortcutAvailable; }
    void setEscapeShortcutAvailable(bool available);
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    Recorder& recorder() const { return *m_children.recorder; }
    ReplyNotifier& notifications() const { return *m_children.notifications; }
    WebChat& webChat() const { return *m_children.webChat; }
    SignInPage& webSignIn() const { return *m_children.webSignIn; }
    AccessibilitySettings& accessibility() const { return *m_accessibility; }
    // The desktop's wish for less motion, which every animation of the shell follows.
    bool reduceMotion() const { return m_accessibility->reduceMotion(); }
    int unreadMessages() const { return m_replies->count(); }
    const std::optional<QDateTime>& replyCueStarted() const { return m_replies->cueStarted(); }
    void setReplyCueStarted(std::optional<QDateTime> started);
    const std::optional<QString>& pendingUpdate() const { return m_replies->pendingUpdate(); }
    void setPendingUpdate(std::optional<QString> version);
    // Stages a downloaded update: pendingUpdate and the reply cue; while one is pending, does
    // nothing. With unread replies the cue's end stays theirs.
    void stageUpdate(const QString& version);
    NotchGeometry::ChatSize chatSize() const { return m_chatSize; }
    NotchGeometry::DockEdge dockEdge() const { return m_dockEdge; }
    void setDockEdge(NotchGeometry::DockEdge edge);
    double dockPosition() const { return m_dockPosition; }
    void setDockPosition(double position);
    bool isDragging() const { return m_isDragging; }
    void setDragging(bool dragging);
    bool holdingShortcut() const { return m_holdingShortcut; }
    const std::optional<QUuid>& recordingAgent() const { return m_recordingAgent; }
    // The running tour, owned by the model; null when none runs.
    Onboarding* onboarding() const { return m_tour->tour(); }
    QWindow* onboardingWindow() const { return m_tour->window(); }
    // The reply mark points at the panel: a tour past its intro at step open, move or ready.
    bool tourHighlight() const { return m_tour->highlight(); }

    // -- What shows the panel -------------------------------------------------------------
    // The panel controller, once it has installed itself; null before. Not owned: it
    // uninstalls itself before it goes.
    PanelRequests* panelRequests() const { return m_panelRequests; }
    void setPanelRequests(PanelRequests* requests) { m_panelRequests = requests; }
    // What the update banner asks for; not owned, set once by the application. Null: the
    // banner's requests do nothing.
    UpdateRequests* updateRequests() const { return m_updateRequests; }
    void setUpdateRequests(UpdateRequests* requests) { m_updateRequests = requests; }

    // -- Computed values ------------------------------------------------------------------
    // Any cookie of any kind in the client counts as signed in.
    bool isSignedIn() const { return m_signIn->isSignedIn(); }
    // The client's cookies that pass the session-cookie rule, in the storage's order.
    QList<QNetworkCookie> sessionCookies() const { return m_signIn->sessionCookies(); }
    // The content size the panel needs for the current presentation; on `geometry` at `edge`
    // when given, on the model's own geometry and dock edge otherwise.
    QSizeF panelSize() const;
    QSizeF panelSize(const NotchGeometry::NotchGeometry& geometry,
                     NotchGeometry::DockEdge edge) const;
    // A compact choice shows large while the session has no conversation.
    NotchGeometry::ChatSize displayedChatSize() const;
    QRectF panelFrame(const QSizeF& size) const;

    // -- Chat, talk and recording ---------------------------------------------------------
    void openChat();
    void closeChat();
    void toggleTalk();
    bool startRecording();
    void talkStarted();
    void talkEnded();
    void talkCancelled();
    void escapePressed();
    // Takes effect on the next turn of the event loop, after the current event.
    void setChatSize(NotchGeometry::ChatSize size);
    void voiceClipFinished(const RorUdad::VoiceClip& clip);
    void recordingFailed(const QString& text);
    void markRead();

    // -- Session, replies, sign-in and sign-out -------------------------------------------
    // Follows the session's state; connected to its state signal.
    void sessionChanged();
    // A reply of `conversation`; ignored unless it is still the session's conversation.
    void handleReplyReady(RorUdad::LiveConversation* conversation,
                          const VorlaCore::ChatMessage& reply);
    void sendFailed(RorUdad::LiveConversation* conversation);
    void notificationOpened(const QUuid& agentId);
    void pushAppearance();
    void webSessionReceived(const QList<QNetworkCookie>& cookies);
    void webSessionExpired();
    void loadWebChat(Done done = {});
    void signInWithGoogle(Done done = {});
    void signOut(Done done = {});

    // -- Onboarding tour ------------------------------------------------------------------
    // Starts a tour and shows its window; while one runs, does nothing.
    void startOnboarding() { m_tour->start(); }
    // The key that opens the chat from any program, as the desktop names it; empty while none
    // is bound. The tour, the tray and the About window name it, and only it.
    QString openTrigger() const { return m_openTrigger; }
    void setOpenTrigger(const QString& trigger);
    // Whether holding the hold's chord reaches Vorla whatever app has the keyboard; false where the
    // desktop passes it only while an X11 window has it (a Wayland session without the
    // desktop's shortcut binding). The tour and the About window then say so.
    bool holdWorksEverywhere() const { return m_holdWorksEverywhere; }
    void setHoldWorksEverywhere(bool everywhere);
    // The trigger the desktop bound to the hold, as it names it; empty where it names none and
    // the usual chord holds. The tour, the About window and the listening view name it.
    QString holdTrigger() const { return m_holdTrigger; }
    void setHoldTrigger(const QString& trigger);

    // -- Teardown ---------------------------------------------------------------------------
    // At termination: unloads the web chat, discards any recording and stops the live
    // conversation, in that order. Nothing is saved.
    void tearDown();

signals:
    void presentationChanged();
    void geometryChanged();
    void signingInChanged();
    void errorChanged();
    void escapeShortcutAvailableChanged();
    void hoveredChanged();
    void unreadMessagesChanged();
    void replyCueStartedChanged();
    void pendingUpdateChanged();
    void chatSizeChanged();
    void dockEdgeChanged();
    void dockPositionChanged();
    void isDraggingChanged();
    void holdingShortcutChanged();
    void recordingAgentChanged();
    void onboardingChanged();
    void tourHighlightChanged();
    void openTriggerChanged();
    void holdWorksEverywhereChanged();
    void holdTriggerChanged();

private:
    // While a tour runs it takes the event and the panel does not change.
    bool tourTakes(TourProgress::Event event) { return m_tour->takes(event); }

    void applyChatSize(NotchGeometry::ChatSize size);
    void ask(Presentation presentation);
    void askComposerFocus();
    // What the sign-in session asks of the panel.
    SignInSession::Panel signInPanel();
    // What the running tour asks of the panel.
    TourProgress::Panel tourPanel();
    void installChildCallbacks();
    void installConversationCallbacks(RorUdad::LiveConversation* conversation);

    void setChatSizeValue(NotchGeometry::ChatSize size);
    void setHoldingShortcut(bool holding);
    void setRecordingAgent(std::optional<QUuid> agent);

    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    // Stands in when the environment brings no accessibility settings.
    AccessibilitySettings m_motionOn;
    AccessibilitySettings* m_accessibility;

    Presentation m_presentation = Presentation::Resting;
    NotchGeometry::NotchGeometry m_geometry;
    std::unique_ptr<RorUdad::StagingSession> m_session;
    PanelRequests* m_panelRequests = nullptr;
    std::optional<QString> m_error;
    bool m_escapeShortcutAvailable = true;
    bool m_hovered = false;
    Children m_children;
    // After the session and the children, so they go before them.
    std::unique_ptr<SignInSession> m_signIn;
    std::unique_ptr<UnreadReplies> m_replies;
    std::unique_ptr<TourProgress> m_tour;
    QString m_openTrigger;
    bool m_holdWorksEverywhere = true;
    QString m_holdTrigger;
    UpdateRequests* m_updateRequests = nullptr;
    NotchGeometry::ChatSize m_chatSize = NotchGeometry::ChatSize::Compact;
    NotchGeometry::DockEdge m_dockEdge = NotchGeometry::DockEdge::Top;
    double m_dockPosition = 0.5;
    bool m_isDragging = false;
    bool m_holdingShortcut = false;
    std::optional<QUuid> m_recordingAgent;
    std::unique_ptr<AppearanceSettings> m_appearance;
    // What the page was told last.
    std::optional<std::tuple<NotchGeometry::ChatSize, NotchBackground, GlassAppearance>>
        m_pushedAppearance;
};

// What the panel model asks of whatever shows it, the panel controller: a presentation and the
// windows the panel owns. The model never moves a window itself.
class PanelRequests {
public:
    virtual ~PanelRequests() = default;

    // Arranges the panel for `presentation` and writes it back into the model.
    virtual void present(NotchModel::Presentation presentation) = 0;
    // The window a sign-in presents from: the full-app window when visible, else the panel.
    virtual QWindow* signInWindow() = 0;
    // Raises `window` and gives it the keys.
    virtual void bringToFront(QWindow* window) = 0;
    // Gives the chat's composer the keys.
    virtual void focusComposer() = 0;
    virtual void showAbout() = 0;

    // Builds the tour's window for the model and the tour and brings it up with the keys;
    // null for none.
    virtual QWindow* showOnboardingWindow(NotchModel& model, Onboarding& tour) = 0;
    // Fades a finished tour's window out, then hides it and lets it go.
    virtual void fadeOnboardingWindow(QWindow* window) = 0;
};

} // namespace VorlaShell
