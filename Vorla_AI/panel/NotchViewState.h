#pragma once

#include "dock/DockDragTarget.h"
#include "model/NotchModel.h"
#include "panel/PillLine.h"
#include "time/Clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// What NotchView.qml shows, derived from the panel model: the layout values, the texts and the
// stored appearance, and the few actions its controls take. Everything the view reads changes
// through `changed`, emitted only when a value differs. The status line is read again whenever the
// conversation changes, and once a second while it is shown.
class NotchViewState final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel controller")
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
    Q_PROPERTY(bool dockRight READ dockRight NOTIFY changed)
    Q_PROPERTY(QSizeF offeredSize READ offeredSize WRITE setOfferedSize NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth NOTIFY changed)
    Q_PROPERTY(double panelHeight READ panelHeight NOTIFY changed)
    // Where the current presentation's frame lies (left and top, in points from the dock's
    // screen corner, y down) and where the window's offered frame lies. The view animates the
    // first and follows the second at once, so resizing the window alone moves nothing.
    Q_PROPERTY(double frameLeft READ frameLeft NOTIFY changed)
    Q_PROPERTY(double frameTop READ frameTop NOTIFY changed)
    Q_PROPERTY(double offeredLeft READ offeredLeft NOTIFY changed)
    Q_PROPERTY(double offeredTop READ offeredTop NOTIFY changed)
    Q_PROPERTY(double topInset READ topInset NOTIFY changed)
    Q_PROPERTY(double contentTopInset READ contentTopInset NOTIFY changed)
    Q_PROPERTY(double neckWidth READ neckWidth NOTIFY changed)
    Q_PROPERTY(double cameraGap READ cameraGap NOTIFY changed)
    Q_PROPERTY(double wingWidth READ wingWidth NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    // The top pill's line as it reads in its wing (PillLine), and the wing's padding before
    // and after it.
    Q_PROPERTY(QString pillLine READ pillLine NOTIFY changed)
    Q_PROPERTY(int pillLineSize READ pillLineSize NOTIFY changed)
    Q_PROPERTY(double pillLinePadding MEMBER pillLinePadding CONSTANT)
    Q_PROPERTY(double pillLineEndPadding MEMBER pillLineEndPadding CONSTANT)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)
    Q_PROPERTY(QString listeningStatus READ listeningStatus NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool darkGlass READ darkGlass NOTIFY changed)
    // The open panel's backdrop: the stored settings' texts, and whether it has no see-through
    // glass (nothing composites the window).
    Q_PROPERTY(QString background READ background NOTIFY changed)
    Q_PROPERTY(QString glass READ glass NOTIFY changed)
    Q_PROPERTY(bool opaqueBackdrop READ opaqueBackdrop NOTIFY changed)
    Q_PROPERTY(int unreadMessages READ unreadMessages NOTIFY changed)
    Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
    Q_PROPERTY(QDateTime replyCueStarted READ replyCueStarted NOTIFY changed)
    Q_PROPERTY(bool updatePending READ updatePending NOTIFY changed)
    // Signalled before the frame it applies to changes.
    Q_PROPERTY(Animation animation READ animation NOTIFY animationChanged)
    Q_PROPERTY(bool chat READ chat NOTIFY changed)
    Q_PROPERTY(double level READ level NOTIFY changed)
    Q_PROPERTY(bool tourHighlight READ tourHighlight NOTIFY changed)
    // What the chat surface reads: the model, the web chat (null unless it offers the chat
    // views' interface) and the settings.
    Q_PROPERTY(QObject* model READ model CONSTANT)
    Q_PROPERTY(QObject* webChat READ webChat CONSTANT)
    Q_PROPERTY(QObject* settings READ settings CONSTANT)
    // What the drag handles dock: the panel's docking once the controller made it.
    Q_PROPERTY(VorlaShell::DockDragTarget* docking READ docking NOTIFY dockingChanged)

public:
    // How the panel's frame moves to its next size: the presentation spring, the chat size's
    // ease-in-out, or at once.
    enum class Animation { Spring, EaseOut, EaseInOut, Immediate };
    Q_ENUM(Animation)

    static inline const QString restingText =
        QStringLiteral("Click to open · Drag to the top or right edge");
    static constexpr VorlaCore::Clock::Duration statusInterval{1000};
    // The pill's line is padded by 4 inside its body, which ends 12 before the wing does: the
    // resting pill's outer top corners flare into the screen's edge there.
    static constexpr double pillLinePadding = 4;
    static constexpr double pillLineEndPadding = 4 + 12;
    static constexpr int pillLinePixelSize = 10;

    NotchViewState(NotchModel& model, VorlaCore::Clock& clock, VorlaCore::Settings& settings,
                   QObject* parent = nullptr);

    // "%d:%02d" of whole seconds (truncated, 0 below zero): 75 s reads "1:15".
    static QString clockText(double seconds);
    // "Open or drag Vorla to dock", or with unread replies the count in the sentence.
    static QString accessibilityLabel(int unreadMessages);

    bool closed() const;
    bool listening() const;
    bool dockRight() const;
    QSizeF offeredSize() const { return m_offered; }
    void setOfferedSize(const QSizeF& size);
    double panelWidth() const { return m_model.panelSize().width(); }
    double panelHeight() const { return m_model.panelSize().height(); }
    double frameLeft() const { return m_model.panelFrame(m_model.panelSize()).left(); }
    double frameTop() const { return topOf(m_model.panelFrame(m_model.panelSize())); }
    double offeredLeft() const { return m_model.panelFrame(m_offered).left(); }
    double offeredTop() const { return topOf(m_model.panelFrame(m_offered)); }
    double topInset() const { return m_model.geometry().topInset(); }
    double contentTopInset() const;
    double neckWidth() const;
    double cameraGap() const;
    double wingWidth() const { return (neckWidth() - cameraGap()) / 2; }
    QString statusLine() const { return m_statusLine; }
    QString pillText() const { return m_statusLine.isEmpty() ? restingText : m_statusLine; }
    QString pillLine() const { return fittedPillLine().text; }
    int pillLineSize() const { return fittedPillLine().pixelSize; }
    bool working() const { return !m_statusLine.isEmpty(); }
    QString accessibilityLabel() const { return accessibilityLabel(m_model.unreadMessages()); }
    QString listeningStatus() const;
    QString hint() const;
    bool recording() const;
    bool reduceMotion() const { return m_reduceMotion; }
    bool darkGlass() const;
    QString background() const;
    QString glass() const;
    bool opaqueBackdrop() const
    {
        return m_opaqueBackdrop || m_model.accessibility().reduceTransparency();
    }
    // Set once nothing composites the panel's window, where clear pixels show black.
    void setOpaqueBackdrop(bool opaque);
    int unreadMessages() const { return m_model.unreadMessages(); }
    bool hovered() const { return m_model.hovered(); }
    QDateTime replyCueStarted() const { return m_model.replyCueStarted().value_or(QDateTime()); }
    bool updatePending() const { return m_model.pendingUpdate().has_value(); }
    Animation animation() const { return m_animation; }
    bool chat() const;
    double level() const { return m_model.recorder().level(); }
    bool tourHighlight() const { return m_model.tourHighlight(); }
    QObject* model() const { return &m_model; }
    QObject* webChat() const;
    QObject* settings() const;
    DockDragTarget* docking() const { return m_docking; }
    void setDocking(DockDragTarget* docking);

    // The sign-in view for the chat surface: the service's sign-in page, or with
    // `agentSetup` its agent-setup page with the member's session cookies. Null when the
    // web sign-in has no views.
    Q_INVOKABLE QQuickItem* signInView(bool agentSetup);

    Q_INVOKABLE void openChat();
    Q_INVOKABLE void closeChat();
    // The listening view's stop button: sends while recording, does nothing while the recording
    // is being converted, and otherwise closes the panel (which discards).
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setHovered(bool hovered);
    // Reads everything again and signals when anything the view shows changed.
    void refresh();
    // Whether the once-a-second reading of the status line is due.
    bool followsClock() const { return m_tick.isPending(); }

signals:
    void changed();
    void animationChanged();
    void dockingChanged();

private:
    // A frame's top edge in a y-down space: the model's frames are y-up.
    static double topOf(const QRectF& frame) { return -(frame.top() + frame.height()); }
    void setAnimation(Animation animation);
    void watchConversation();
    void followClock();
    // Fitted again only when the text or the room changed.
    const PillLine& fittedPillLine() const;

    NotchModel& m_model;
    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    QSizeF m_offered;
    QString m_statusLine;
    bool m_reduceMotion = false;
    bool m_opaqueBackdrop = false;
    Animation m_animation = Animation::Spring;
    QVariantList m_snapshot;
    QPointer<RorUdad::LiveConversation> m_conversation;
    QPointer<DockDragTarget> m_docking;
    VorlaCore::TimerHandle m_tick;
    mutable std::optional<std::pair<QString, double>> m_pillLineFor;
    mutable PillLine m_pillLine;
};

} // namespace VorlaShell
