#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace VorlaShell {

class NotchModel;
class NotchViewState;

// What a screen reader says of the voice road, which runs in a panel that never takes the
// keyboard: that listening started and how to send or discard, that the message is being sent,
// that the assistant is working, and that its reply arrived and where to read it. Each once, as
// it happens: the listening clock and a working label that changes are not said again. The
// statuses are said only while the pill shows them; with the chat open the page tells its own.
// A failure of the road opens the chat, whose error texts are said as they show.
class PanelAnnouncements final : public QObject {
    Q_OBJECT

public:
    using Say = std::function<void(const QString&)>;

    // The model and the view state must outlive this object.
    PanelAnnouncements(const NotchModel& model, const NotchViewState& view, Say say,
                       QObject* parent = nullptr);

    // "Listening. " and the listening view's hint as sentences.
    static QString listeningText(const QString& hint);
    // The unread count as the pill says it and where to read the reply: with the open key, or
    // without one (`trigger` empty) through the tray or the pill.
    static QString replyText(int unreadMessages, const QString& trigger);

private:
    // Where the voice road stands, as the pill's status line shows it.
    enum class Road { Idle, Sending, Working };

    void schedule();
    void update();
    Road road() const;

    const NotchModel& m_model;
    const NotchViewState& m_view;
    Say m_say;
    bool m_recording = false;
    Road m_road = Road::Idle;
    int m_unread = 0;
    bool m_scheduled = false;
};

} // namespace VorlaShell
