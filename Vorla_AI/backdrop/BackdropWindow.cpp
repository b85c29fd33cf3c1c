/*
 * Paints a translucent window over a given rectangle and turns a press on it into a call of the
 * dismiss callback. Mouse clicks and the accessibility action both end in press(), clicks only
 * while pass-through is off. The window starts fully transparent and does not fade itself: its
 * owner drives the opacity, switches pass-through and listens to exposed(). The managed flag,
 * fixed at construction, selects the window flags and the taskbar handling.
 */
#include "BackdropWindow.h"

#include "appearance/Color.h"
#include "platform/X11WindowManager.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QPointer>

namespace VorlaShell {

namespace {

// A QWindow has no accessible interface of its own: this one shows the cover as a button
// whose press tucks the chat away.
class BackdropAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit BackdropAccessible(BackdropWindow* window) : QAccessibleObject(window) {}

    QWindow* window() const override { return backdrop(); }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? BackdropWindow::accessibleName : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !backdrop() || !backdrop()->isVisible();
        return s;
    }
    QRect rect() const override { return backdrop() ? backdrop()->geometry() : QRect(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so the cast must pick the action base explicitly: with two
        // bases its address can differ from that of the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && backdrop())
            backdrop()->press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // object() is null once the window has been destroyed, so callers check the result before they
    // dereference it.
    BackdropWindow* backdrop() const { return static_cast<BackdropWindow*>(object()); }
};

QAccessibleInterface* backdropAccessibleFactory(const QString& className, QObject* object)
{
    // The exact class name makes the cast below valid; null tells Qt that this factory does not
    // serve the object.
    if (className == QLatin1String(BackdropWindow::staticMetaObject.className()))
        return new BackdropAccessible(static_cast<BackdropWindow*>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    // The static initialiser runs for the first cover only, however many screens get one.
    static const bool installed = [] {
        QAccessible::installFactory(backdropAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

QColor BackdropWindow::tint()
{
    // The same value as the dark PaletteColors::glassTint(), but written out separately: a change
    // to one does not reach the other.
    return Color::hex(0x0E141B, 0.38);
}

BackdropWindow::BackdropWindow(const QRect& geometry, std::function<void()> dismiss, bool managed)
    : m_dismiss(std::move(dismiss)), m_managed(managed)
{
    installAccessibleFactory();
    if (managed) {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        // Mapped with a user time of 0, which tells the window manager not to activate it.
        setProperty("_q_showWithoutActivating", true);
    } else {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                 Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    }
    QSurfaceFormat surface = format();
    // The alpha channel has to be requested before the native window exists, since a later format
    // change does not affect it.
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setTitle(coverTitle);
    setGeometry(geometry);
    // Mapped while transparent, then faded in by the owner. At DesktopBackdrop's 0.85 the tint's
    // 0.38 comes to about 0.32 on the screen.
    setOpacity(0);
}

void BackdropWindow::setPassThrough(bool passThrough)
{
    if (m_passThrough == passThrough)
        return;
    m_passThrough = passThrough;
    // On xcb this changes the window's input shape in place; the window is not re-created.
    setFlag(Qt::WindowTransparentForInput, passThrough);
}

void BackdropWindow::press()
{
    if (m_dismiss)
        m_dismiss();
}

bool BackdropWindow::event(QEvent* event)
{
    // Done here and not in the constructor because a managed cover loses its native window when
    // the panel rests, and the one made at the next show needs the hint again.
    const bool handled = QRasterWindow::event(event);
    // Each native window the cover takes, before it is mapped.
    if (m_managed && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated)
        X11WindowManager::keepOffTaskbar(this);
    return handled;
}

void BackdropWindow::exposeEvent(QExposeEvent* event)
{
    QRasterWindow::exposeEvent(event);
    // Qt also sends this event when the window stops being exposed, and may send it repeatedly
    // during one show, so listeners must accept repeats.
    if (isExposed())
        emit exposed();
}

void BackdropWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source replaces the old pixels instead of blending over them; blended twice, an alpha of
    // 0.38 would grow to about 0.62.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), tint());
}

void BackdropWindow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The platform already lets clicks through while passing through; the check keeps
    // platforms without input shapes (offscreen) to the same rule.
    if (!m_passThrough)
        press();
}

} // namespace VorlaShell
