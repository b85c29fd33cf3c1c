#pragma once

#include <QObject>

#include <atomic>

class QQuickWindow;

namespace VorlaShell {

// Numbers the frames of a Qt Quick window and tells when each reaches the screen. The GUI
// thread prepares frame n (its animations advanced, `prepared(n)`), the scene graph takes it
// over and draws it on its own thread while the GUI thread goes on, and `shown(n)` follows once
// it is on the screen. Between those two a frame is on its way: a window resized then would
// show a picture drawn for its old frame.
class FrameTracker final : public QObject {
    Q_OBJECT
public:
    explicit FrameTracker(QQuickWindow& window);

    // The latest frame prepared, and the latest shown; 0 before the first.
    quint64 prepared() const { return m_prepared; }
    quint64 shown() const { return m_shown; }
    // No frame is on its way: the window can change without a frame drawn for the old one
    // reaching it.
    bool idle() const { return m_shown == m_prepared; }

signals:
    void framePrepared(quint64 frame);
    void frameShown(quint64 frame);

private:
    void show(quint64 frame);

    quint64 m_prepared = 0;
    quint64 m_shown = 0;
    // Written by the GUI thread while it prepares a frame, read by the scene graph's thread
    // while the GUI thread waits for it to take the frame over.
    std::atomic<quint64> m_latest{0};
    // The frame the scene graph's thread is drawing; only that thread uses it.
    quint64 m_drawing = 0;
};

} // namespace VorlaShell
