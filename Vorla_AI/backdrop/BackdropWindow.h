#pragma once

#include <QColor>
#include <QRasterWindow>
#include <QString>

#include <functional>

namespace VorlaShell {

// The dimmed cover of one screen behind the open chat. It never takes the keyboard; a click
// anywhere on it, or the accessibility press action, asks to tuck the chat away. Where the open
// panel is a window of the window manager the cover is one too, so that it can stay below the
// panel; it is then kept off the taskbar and shown without being activated.
class BackdropWindow final : public QRasterWindow {
    Q_OBJECT
public:
    static inline const QString coverTitle = QStringLiteral("Vorla background");
    static inline const QString accessibleName =
        QStringLiteral("Dismiss Vorla and clear background blur");
    // The dark glass tint: it dims any wallpaper without hiding it.
    static QColor tint();

    BackdropWindow(const QRect& geometry, std::function<void()> dismiss, bool managed = false);

    bool isManaged() const { return m_managed; }

    // While passing through, clicks reach the windows below (during a fade-out).
    void setPassThrough(bool passThrough);
    bool passesThrough() const { return m_passThrough; }
    // The accessibility press action.
    void press();

signals:
    // The cover is on the screen.
    void exposed();

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_dismiss;
    bool m_managed = false;
    bool m_passThrough = false;
};

} // namespace VorlaShell
