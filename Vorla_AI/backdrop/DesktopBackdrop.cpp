#include "DesktopBackdrop.h"

#include "BackdropWindow.h"
#include "model/AccessibilitySettings.h"
#include "platform/X11Compositing.h"
#include "platform/X11WindowManager.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <algorithm>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcBackdrop, "ai.vorla.desktop.backdrop")

// The ease in and out of the platform's default animation curve.
double eased(double t)
{
    return t * t * (3 - 2 * t);
}

} // namespace

DesktopBackdrop::Desktop DesktopBackdrop::systemDesktop(const AccessibilitySettings* accessibility)
{
    return {
        .screens = &DesktopBackdrop::systemScreens,
        .compositing = &X11Compositing::compositorRunning,
        .blurBehindSupported =
            [] {
                return X11Compositing::supports(
                    QString::fromLatin1(X11Compositing::blurBehindAtom));
            },
        .reduceMotion =
            [accessibility = QPointer(accessibility)] {
                return accessibility && accessibility->reduceMotion();
            },
        .requestBlurBehind = &X11Compositing::requestBlurBehind,
        .windowManager = &X11WindowManager::running,
        .keepsAbove =
            [] { return X11Compositing::supports(QStringLiteral("_NET_WM_STATE_ABOVE")); },
    };
}

QList<DesktopBackdrop::Screen> DesktopBackdrop::systemScreens()
{
    QList<Screen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append({screen->name(), screen->geometry(), screen});
    return screens;
}

DesktopBackdrop::DesktopBackdrop(VorlaCore::Clock& clock, Desktop desktop, QObject* parent)
    : QObject(parent), m_clock(clock), m_desktop(std::move(desktop))
{
}

DesktopBackdrop::~DesktopBackdrop()
{
    teardown();
}

QList<BackdropWindow*> DesktopBackdrop::windows() const
{
    QList<BackdropWindow*> list;
    for (const auto& window : m_windows)
        list.append(window.get());
    return list;
}

void DesktopBackdrop::showBackdrop(QWindow* panel)
{
    if (m_visible)
        return;
    m_visible = true;
    m_transition = QUuid::createUuid();
    if (m_windows.empty())
        makeWindows();
    for (const auto& window : m_windows) {
        window->setPassThrough(false);
        window->show();
        window->raise();
        // A cover that let its native window go at the last hide asks for the blur again.
        if (window->isManaged() && m_blur && m_desktop.requestBlurBehind)
            m_desktop.requestBlurBehind(window.get());
    }
    // Windows that bypass the window manager stack in the order they are raised: the panel
    // goes back on top of its covers.
    if (panel && !m_windows.empty())
        panel->raise();
    fadeTo(shownAlpha, {});
}

bool DesktopBackdrop::isExposed() const
{
    return std::all_of(m_windows.cbegin(), m_windows.cend(),
                       [](const auto& window) { return window->isExposed(); });
}

void DesktopBackdrop::hideBackdrop(bool panelStaysOpen)
{
    // The window manager's covers go at once when the panel rests, without a fade: while one is
    // still mapped, a window manager may hold the keyboard back from the window the panel hands
    // it to. Their native windows go too, so that the next show maps new ones, placed and
    // stacked afresh.
    const bool managed = std::any_of(m_windows.cbegin(), m_windows.cend(),
                                     [](const auto& window) { return window->isManaged(); });
    if (managed && !panelStaysOpen) {
        m_transition = QUuid::createUuid();
        m_visible = false;
        m_fadeTimer.cancel();
        m_fadeCompletion = {};
        setAlpha(0);
        for (const auto& window : m_windows) {
            window->setPassThrough(true);
            window->destroy();
        }
        return;
    }
    if (!m_visible)
        return;
    m_visible = false;
    const QUuid token = QUuid::createUuid();
    m_transition = token;
    for (const auto& window : m_windows)
        window->setPassThrough(true);
    // Covers of the window manager stay mapped under the open panel.
    fadeTo(0, [this, token] {
        if (m_transition != token)
            return;
        for (const auto& window : m_windows) {
            if (!window->isManaged())
                window->hide();
        }
    });
}

void DesktopBackdrop::teardown()
{
    m_transition = QUuid::createUuid();
    m_visible = false;
    m_fadeTimer.cancel();
    m_fadeCompletion = {};
    for (const auto& window : m_windows)
        window->close();
    m_windows.clear();
    m_alpha = 0;
}

void DesktopBackdrop::makeWindows()
{
    if (!m_desktop.compositing || !m_desktop.compositing()) {
        qCInfo(lcBackdrop) << "no compositor: the desktop is not dimmed";
        return;
    }
    const bool blur = m_desktop.blurBehindSupported && m_desktop.blurBehindSupported();
    m_blur = blur;
    const bool managed = m_desktop.windowManager && m_desktop.windowManager();
    if (managed && !(m_desktop.keepsAbove && m_desktop.keepsAbove())) {
        qCInfo(lcBackdrop) << "the window manager keeps no window above the others: the desktop is "
                              "not dimmed";
        return;
    }
    const QList<Screen> screens = m_desktop.screens ? m_desktop.screens() : QList<Screen>();
    QPointer<DesktopBackdrop> self(this);
    for (const Screen& screen : screens) {
        auto window = std::make_unique<BackdropWindow>(
            screen.geometry,
            [self] {
                if (self)
                    self->dismiss();
            },
            managed);
        if (screen.screen)
            window->setScreen(screen.screen);
        window->setGeometry(screen.geometry);
        connect(window.get(), &BackdropWindow::exposed, this, [self] {
            if (self && self->m_visible && self->isExposed())
                emit self->exposed();
        });
        window->create();
        if (blur && m_desktop.requestBlurBehind)
            m_desktop.requestBlurBehind(window.get());
        m_windows.push_back(std::move(window));
    }
}

void DesktopBackdrop::fadeTo(double target, std::function<void()> completion)
{
    // A fade that is cut short still completes, as the platform's animations do; the
    // transition token decides whether its completion may act.
    m_fadeTimer.cancel();
    if (auto interrupted = std::exchange(m_fadeCompletion, {}))
        interrupted();

    const bool instant = m_desktop.reduceMotion && m_desktop.reduceMotion();
    if (instant) {
        setAlpha(target);
        if (completion)
            completion();
        return;
    }
    m_fadeFrom = m_alpha;
    m_fadeTarget = target;
    m_fadeStart = m_clock.elapsed();
    m_fadeCompletion = std::move(completion);
    m_fadeTimer = m_clock.schedule(fadeStep, [this] { fadeTick(); });
}

void DesktopBackdrop::fadeTick()
{
    const double t = std::clamp(
        double((m_clock.elapsed() - m_fadeStart).count()) / double(fadeDuration.count()), 0.0, 1.0);
    setAlpha(t < 1 ? m_fadeFrom + (m_fadeTarget - m_fadeFrom) * eased(t) : m_fadeTarget);
    if (t < 1) {
        // The last step lands on the fade's end.
        const auto remaining = fadeDuration - (m_clock.elapsed() - m_fadeStart);
        m_fadeTimer = m_clock.schedule(std::min(fadeStep, remaining), [this] { fadeTick(); });
        return;
    }
    if (auto completion = std::exchange(m_fadeCompletion, {}))
        completion();
}

void DesktopBackdrop::setAlpha(double alpha)
{
    m_alpha = alpha;
    for (const auto& window : m_windows)
        window->setOpacity(alpha);
}

void DesktopBackdrop::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace VorlaShell
