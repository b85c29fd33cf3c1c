#include "panel/PanelAnnouncements.h"

#include "model/NotchModel.h"
#include "panel/NotchViewState.h"

#include "conversation/LiveConversation.h"

#include <utility>

namespace VorlaShell {

using Presentation = NotchModel::Presentation;

PanelAnnouncements::PanelAnnouncements(const NotchModel& model, const NotchViewState& view, Say say,
                                       QObject* parent)
    : QObject(parent), m_model(model), m_view(view), m_say(std::move(say)),
      m_unread(view.unreadMessages())
{
    // Everything said is a value of the view state, read once the turn that changed it is
    // over: between an upload and its message the line is empty for a moment no one sees.
    connect(&view, &NotchViewState::changed, this, &PanelAnnouncements::schedule);
    connect(&model, &NotchModel::presentationChanged, this, &PanelAnnouncements::schedule);
    m_road = road();
}

void PanelAnnouncements::schedule()
{
    if (std::exchange(m_scheduled, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            update();
        },
        Qt::QueuedConnection);
}

QString PanelAnnouncements::listeningText(const QString& hint)
{
    // The middle dot separates the hint's parts on the screen; a reader pauses at a full stop.
    QString sentences = hint;
    sentences.replace(QStringLiteral(" · "), QStringLiteral(". "));
    return QStringLiteral("Listening. ") + sentences + u'.';
}

QString PanelAnnouncements::replyText(int unreadMessages, const QString& trigger)
{
    const QString count = QStringLiteral("Vorla AI, ") + QString::number(unreadMessages) +
                          (unreadMessages == 1 ? QStringLiteral(" unread message. ")
                                               : QStringLiteral(" unread messages. "));
    const QString them = unreadMessages == 1 ? QStringLiteral("it") : QStringLiteral("them");
    if (trigger.isEmpty())
        return count + QStringLiteral("Open the chat from the tray menu or the pill to read ") +
               them + u'.';
    return count + QStringLiteral("Press ") + trigger + QStringLiteral(" to read ") + them +
           QStringLiteral(" in the chat.");
}

PanelAnnouncements::Road PanelAnnouncements::road() const
{
    // The status line as the pill shows it, not the conversation now: the line is read when
    // the conversation signals, and between an upload and its message neither is under way.
    if (!m_view.working())
        return Road::Idle;
    return m_view.statusLine() == RorUdad::LiveConversation::sendingStatus ? Road::Sending
                                                                           : Road::Working;
}

void PanelAnnouncements::update()
{
    // Said once a recording runs: by then the hint names the held chord, if one is held.
    const bool recording = m_view.listening() && m_view.recording();
    if (recording && !m_recording)
        m_say(listeningText(m_view.hint()));
    m_recording = recording;

    const Presentation shown = m_model.presentation();
    const bool pill = shown != Presentation::Chat && shown != Presentation::Window;
    const Road now = road();
    if (now != m_road && now != Road::Idle && pill)
        m_say(m_view.statusLine());
    m_road = now;

    const int unread = m_view.unreadMessages();
    if (unread > m_unread)
        m_say(replyText(unread, m_model.openTrigger()));
    m_unread = unread;
}

} // namespace VorlaShell
