#include "onboarding/OnboardingWindow.h"

#include "model/NotchModel.h"
#include "model/Onboarding.h"
#include "platform/DesktopScreens.h"
#include "platform/X11WindowManager.h"

#include "DesktopCoordinates.h"
#include "config/AppIdentity.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcTourWindow, "ai.vorla.desktop.onboarding")

const QUrl contentUrl(QStringLiteral("qrc:/Vorla/TourWindowContent.qml"));

} // namespace

TourPlacement OnboardingWindow::placement(const NotchModel& model)
{
    const NotchGeometry::DesktopCoordinates coordinates = DesktopScreens::coordinates();
    QList<QRectF> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(coordinates.fromDesktop(QRectF(screen->geometry())));
    std::optional<QRectF> mainScreen;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        mainScreen = coordinates.fromDesktop(QRectF(primary->geometry()));
    const NotchGeometry::DockEdge edge = model.dockEdge();
    const QRectF resting = model.panelFrame(model.geometry().closedSize(edge));
    return TourPlacement::place(edge, model.geometry(), resting, screens, mainScreen);
}

OnboardingWindow::OnboardingWindow(NotchModel& model, Onboarding& tour, VorlaCore::Clock& clock,
                                   Options options)
    : m_tour(&tour), m_clock(clock), m_options(std::move(options)), m_placement(placement(model))
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::NoDropShadowWindowHint;
    if (!m_options.managed)
        flags |= Qt::X11BypassWindowManagerHint;
    setFlags(flags);
    setTitle(QStringLiteral("Welcome to ") + VorlaCore::VorlaAppIdentity::displayName());
    if (m_options.compositing) {
        QSurfaceFormat surface = format();
        surface.setAlphaBufferSize(8);
        setFormat(surface);
        setColor(Qt::transparent);
    }
    // Fixed for the whole tour: moving the panel or the screens later does not move it.
    setGeometry(DesktopScreens::desktopFrame(m_placement.screen));
    if (m_options.managed) {
        create();
        X11WindowManager::keepOffTaskbar(this);
    }
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties({
        {QStringLiteral("notchModel"), QVariant::fromValue<QObject*>(&model)},
        {QStringLiteral("onboarding"), QVariant::fromValue<QObject*>(&tour)},
        {QStringLiteral("landing"), m_placement.landing},
        {QStringLiteral("reduceMotion"), m_options.reduceMotion},
        {QStringLiteral("revealBackdrop"), m_options.compositing},
    });
    setSource(contentUrl);
    if (status() != QQuickView::Ready) {
        for (const QQmlError& error : errors())
            qCWarning(lcTourWindow).noquote() << "The tour window did not load:" << error;
    }
    // The window outlives nothing it draws: it goes with the model.
    connect(&model, &QObject::destroyed, this, [this] { delete this; });
}

OnboardingWindow::~OnboardingWindow() = default;

OnboardingWindow* OnboardingWindow::make(NotchModel& model, Onboarding& tour,
                                         VorlaCore::Clock& clock, QWindow* panel, bool compositing,
                                         bool managed)
{
    auto* window = new OnboardingWindow(model, tour, clock,
                                        {.panel = panel,
                                         .compositing = compositing,
                                         .reduceMotion = model.reduceMotion(),
                                         .managed = managed});
    connect(&model.accessibility(), &AccessibilitySettings::reduceMotionChanged, window,
            [window, &model] { window->setReduceMotion(model.reduceMotion()); });
    return window;
}

void OnboardingWindow::fade(QWindow* window)
{
    if (auto* tour = qobject_cast<OnboardingWindow*>(window)) {
        tour->fadeOut();
        return;
    }
    window->hide();
    window->deleteLater();
}

void OnboardingWindow::setReduceMotion(bool reduceMotion)
{
    if (QQuickItem* root = rootObject())
        root->setProperty("reduceMotion", reduceMotion);
}

void OnboardingWindow::fadeOut()
{
    if (m_fading)
        return;
    m_fading = true;
    // A second Return or click during the fade must reach nothing.
    if (QQuickItem* root = rootObject())
        root->setEnabled(false);
    setFlag(Qt::WindowTransparentForInput, true);
    if (!m_options.compositing || !isVisible()) {
        retire();
        return;
    }
    m_fadeStart = m_clock.elapsed();
    fadeStep();
}

void OnboardingWindow::fadeStep()
{
    const VorlaCore::Clock::Duration gone = m_clock.elapsed() - m_fadeStart;
    if (gone >= fadeDuration) {
        setOpacity(0);
        retire();
        return;
    }
    setOpacity(1.0 - static_cast<double>(gone.count()) / static_cast<double>(fadeDuration.count()));
    m_fadeTimer =
        m_clock.schedule(std::min(fadeFrame, fadeDuration - gone), [this] { fadeStep(); });
}

void OnboardingWindow::retire()
{
    m_fadeTimer.cancel();
    hide();
    deleteLater();
}

void OnboardingWindow::exposeEvent(QExposeEvent* event)
{
    QQuickView::exposeEvent(event);
    // Keeps the real pill above the tour so the flying mark lands on it.
    if (isExposed() && m_options.panel && m_options.panel->isVisible())
        m_options.panel->raise();
}

bool OnboardingWindow::event(QEvent* event)
{
    // Closed from outside while the tour runs: taken as a skip, so the chat still opens and
    // nothing waits on a window that is gone.
    if (event->type() == QEvent::Close && !m_fading && m_tour && !m_tour->finished()) {
        event->ignore();
        m_tour->finish();
        return true;
    }
    return QQuickView::event(event);
}

} // namespace VorlaShell
