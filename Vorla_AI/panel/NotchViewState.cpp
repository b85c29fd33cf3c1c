#include "panel/NotchViewState.h"

#include "appearance/AppearanceKey.h"
#include "chatview/WebChatState.h"
#include "keys/KeyChord.h"
#include "model/Assign.h"

#include "config/Settings.h"
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVariantList>

#include <cmath>

namespace VorlaShell {

using Phase = Recorder::Phase;
using Presentation = NotchModel::Presentation;

NotchViewState::NotchViewState(NotchModel& model, VorlaCore::Clock& clock,
                               VorlaCore::Settings& settings, QObject* parent)
    : QObject(parent), m_model(model), m_clock(clock), m_settings(settings)
{
    const auto again = [this] { refresh(); };
    // Only a change of view animates the frame: the presentation with its spring, the chat
    // size with its ease; a new screen or dock moves it at once.
    connect(&model, &NotchModel::presentationChanged, this, [this] {
        setAnimation(m_model.reduceMotion() ? Animation::EaseOut : Animation::Spring);
        refresh();
    });
    const auto moved = [this] {
        setAnimation(Animation::Immediate);
        refresh();
    };
    connect(&model, &NotchModel::geometryChanged, this, moved);
    connect(&model, &NotchModel::dockEdgeChanged, this, moved);
    connect(&model, &NotchModel::dockPositionChanged, this, moved);
    connect(&model, &NotchModel::chatSizeChanged, this, [this] {
        setAnimation(m_model.reduceMotion() ? Animation::Immediate : Animation::EaseInOut);
        refresh();
    });
    connect(&model, &NotchModel::unreadMessagesChanged, this, again);
    connect(&model, &NotchModel::replyCueStartedChanged, this, again);
    connect(&model, &NotchModel::pendingUpdateChanged, this, again);
    connect(&model, &NotchModel::holdingShortcutChanged, this, again);
    connect(&model, &NotchModel::holdTriggerChanged, this, again);
    connect(&model, &NotchModel::hoveredChanged, this, again);
    connect(&model, &NotchModel::tourHighlightChanged, this, again);
    connect(&model.accessibility(), &AccessibilitySettings::reduceMotionChanged, this, again);
    model.recorder().onMeterChanged = [self = QPointer(this)] {
        if (self)
            self->refresh();
    };
    connect(&model.session(), &RorUdad::StagingSession::conversationChanged, this, [this] {
        watchConversation();
        refresh();
    });
    connect(&settings, &VorlaCore::Settings::changed, this, again);
    watchConversation();
    refresh();
}

QString NotchViewState::clockText(double seconds)
{
    const long long whole =
        seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(std::trunc(seconds)) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString NotchViewState::accessibilityLabel(int unreadMessages)
{
    if (unreadMessages < 1)
        return QStringLiteral("Open or drag Vorla to dock");
    // One message is read as "1 unread message", never "1 unread messages".
    return QStringLiteral("Vorla AI, ") + QString::number(unreadMessages) +
           (unreadMessages == 1 ? QStringLiteral(" unread message. Open or drag to dock")
                                : QStringLiteral(" unread messages. Open or drag to dock"));
}

bool NotchViewState::closed() const
{
    const Presentation p = m_model.presentation();
    return p == Presentation::Resting || p == Presentation::Window;
}

bool NotchViewState::listening() const
{
    return m_model.presentation() == Presentation::Listening;
}

bool NotchViewState::dockRight() const
{
    return m_model.dockEdge() == NotchGeometry::DockEdge::Right;
}

void NotchViewState::setOfferedSize(const QSizeF& size)
{
    if (!assign(m_offered, size))
        return;
    emit changed();
}

double NotchViewState::contentTopInset() const
{
    return dockRight() ? 24 : topInset();
}

double NotchViewState::neckWidth() const
{
    const NotchGeometry::NotchGeometry& g = m_model.geometry();
    return g.hasNotch() ? g.cameraWidth() + 160 : 184;
}

double NotchViewState::cameraGap() const
{
    const NotchGeometry::NotchGeometry& g = m_model.geometry();
    return g.hasNotch() ? g.cameraWidth() : 0;
}

QString NotchViewState::listeningStatus() const
{
    switch (m_model.recorder().phase()) {
    case Phase::Processing:
        return QStringLiteral("Preparing…");
    case Phase::Authorizing:
        return QStringLiteral("Allow the microphone…");
    case Phase::Idle:
    case Phase::Recording:
        break;
    }
    return QStringLiteral("Listening · ") + clockText(m_model.recorder().seconds());
}

const PillLine& NotchViewState::fittedPillLine() const
{
    const std::pair<QString, double> input{pillText(),
                                           wingWidth() - pillLinePadding - pillLineEndPadding};
    if (m_pillLineFor != input) {
        QFont font(QStringLiteral("Instrument Sans"));
        font.setPixelSize(pillLinePixelSize);
        font.setWeight(QFont::Medium);
        m_pillLine = PillLine::fit(input.first, input.second, font);
        m_pillLineFor = input;
    }
    return m_pillLine;
}

QString NotchViewState::hint() const
{
    return m_model.holdingShortcut()
               ? QStringLiteral("Release ") + holdName(m_model.holdTrigger()) +
                     QStringLiteral(" to send · Esc to discard")
               : QStringLiteral("Stop to send · Esc to discard");
}

bool NotchViewState::chat() const
{
    return m_model.presentation() == Presentation::Chat;
}

QObject* NotchViewState::webChat() const
{
    return m_model.webChat().viewState();
}

QObject* NotchViewState::settings() const
{
    return &m_settings;
}

void NotchViewState::setDocking(DockDragTarget* docking)
{
    if (!assign(m_docking, docking))
        return;
    emit dockingChanged();
}

QQuickItem* NotchViewState::signInView(bool agentSetup)
{
    return m_model.webSignIn().prepareSignInView(
        agentSetup ? std::optional(m_model.sessionCookies()) : std::nullopt);
}

bool NotchViewState::recording() const
{
    return m_model.recorder().phase() == Phase::Recording;
}

QString NotchViewState::background() const
{
    return rawValue(storedBackground(m_settings));
}

QString NotchViewState::glass() const
{
    return rawValue(storedGlass(m_settings));
}

void NotchViewState::setOpaqueBackdrop(bool opaque)
{
    if (assign(m_opaqueBackdrop, opaque))
        emit changed();
}

void NotchViewState::setAnimation(Animation animation)
{
    if (assign(m_animation, animation))
        emit animationChanged();
}

bool NotchViewState::darkGlass() const
{
    return storedGlass(m_settings) == GlassAppearance::Dark;
}

void NotchViewState::openChat()
{
    m_model.openChat();
}

void NotchViewState::closeChat()
{
    m_model.closeChat();
}

void NotchViewState::stop()
{
    switch (m_model.recorder().phase()) {
    case Phase::Recording:
        m_model.recorder().finishRecording();
        break;
    case Phase::Processing:
        // The message is on its way; stopping now would throw it away.
        break;
    case Phase::Idle:
    case Phase::Authorizing:
        m_model.closeChat();
        break;
    }
    refresh();
}

void NotchViewState::setHovered(bool hovered)
{
    m_model.setHovered(hovered);
}

void NotchViewState::refresh()
{
    const RorUdad::LiveConversation* conversation = m_model.session().conversation();
    const std::optional<QString> status =
        conversation ? conversation->statusText(m_clock.now().toMSecsSinceEpoch() / 1000.0)
                     : std::nullopt;
    m_statusLine = status.value_or(QString());
    followClock();
    m_reduceMotion = m_model.reduceMotion();

    // Every value signalled by `changed` but the offered size, compared with the last reading.
    QVariantList values;
    const QMetaObject* meta = metaObject();
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&NotchViewState::changed);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable() && property.notifySignal() == changedSignal)
            values.append(property.read(this));
    }
    if (!assign(m_snapshot, values))
        return;
    emit changed();
}

void NotchViewState::watchConversation()
{
    RorUdad::LiveConversation* conversation = m_model.session().conversation();
    if (m_conversation == conversation)
        return;
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (!conversation)
        return;
    // Everything the status line is made of but the time.
    using C = RorUdad::LiveConversation;
    for (const auto signal :
         {&C::connectionChanged, &C::messagesChanged, &C::uploadingChanged, &C::pendingChanged,
          &C::activityChanged, &C::activityExpiresAtChanged, &C::awaitingReplyChanged})
        connect(conversation, signal, this, &NotchViewState::refresh);
}

void NotchViewState::followClock()
{
    // Time alone only ever ends a status line (an activity runs out), never starts one: without
    // a line nothing on the pill changes with the clock, and nothing wakes the program.
    if (m_statusLine.isEmpty())
        m_tick.cancel();
    else if (!m_tick.isPending())
        m_tick = m_clock.schedule(statusInterval, [this] {
            m_tick.cancel();
            refresh();
        });
}

} // namespace VorlaShell
