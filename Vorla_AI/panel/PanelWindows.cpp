// The panel controller's docking drag and its secondary windows: the dock preview, the glide
// back, the desktop backdrop, and the full-app, About and Appearance windows.
#include "panel/PanelController.h"

#include "backdrop/DesktopBackdrop.h"
#include "chatview/WebChatState.h"
#include "dock/DockPreview.h"
#include "platform/X11Compositing.h"
#include "theme/AppearanceSettings.h"

#include "config/AppIdentity.h"
#include "config/Settings.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <cmath>

namespace VorlaShell {

using Presentation = NotchModel::Presentation;

namespace {

NotchGeometry::DesktopCoordinates coordinates()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return NotchGeometry::DesktopCoordinates(primary ? QRectF(primary->geometry()) : QRectF());
}

bool isOpen(Presentation presentation)
{
    return presentation == Presentation::Chat || presentation == Presentation::Listening;
}

NotchGeometry::NotchGeometry geometryOf(const QScreen& screen)
{
    const NotchGeometry::DesktopCoordinates frames = coordinates();
    return NotchGeometry::NotchGeometry(frames.fromDesktop(QRectF(screen.geometry())),
                                        frames.fromDesktop(QRectF(screen.availableGeometry())), 0,
                                        std::nullopt, std::nullopt);
}

// "x y width height" in Qt's desktop coordinates; anything else reads as nothing.
std::optional<QRect> parseFrame(const QString& text)
{
    const QStringList parts = text.split(u' ');
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (qsizetype i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QString frameText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

void centre(QWindow& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.setPosition(frame.topLeft());
    }
}

constexpr Qt::WindowFlags titledClosable =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

} // namespace

// -- Docking by drag --------------------------------------------------------------------------

void PanelController::beginDockDrag(const QPointF& point)
{
    if (m_shutDown || webChatHasModal())
        return;
    m_settle.cancel();
    m_glideTick.cancel();
    m_glide.stop();
    m_dragOrigin = DragOrigin{coordinates().fromDesktop(point),
                              coordinates().fromDesktop(QRectF(m_panel->geometry()))};
    m_model.setDragging(true);
    hideBackdrop();
}

void PanelController::updateDockDrag(const QPointF& point)
{
    if (!m_dragOrigin || m_shutDown)
        return;
    // The one conversion of the pointer into the model's y-up frame.
    const NotchGeometry::DesktopCoordinates frames = coordinates();
    const QPointF p = frames.fromDesktop(point);
    const QRectF moved = m_dragOrigin->frame.translated(p.x() - m_dragOrigin->point.x(),
                                                        p.y() - m_dragOrigin->point.y());
    m_panel->setPosition(desktopFrame(moved).topLeft());

    QScreen* under = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (frames.fromDesktop(QRectF(screen->geometry())).contains(p)) {
            under = screen;
            break;
        }
    }
    const std::optional<NotchGeometry::DockEdge> edge =
        under ? NotchGeometry::candidateEdge(p, frames.fromDesktop(QRectF(under->geometry())))
              : std::nullopt;
    if (!edge) {
        m_dockCandidate.reset();
        if (m_snapPreview)
            m_snapPreview->hide();
        return;
    }

    const NotchGeometry::NotchGeometry g = geometryOf(*under);
    const QRectF visible = g.visibleFrame();
    double position = (p.y() - visible.top()) / visible.height();
    if (!std::isfinite(position) || position < 0)
        position = 0;
    position = std::min(position, 1.0);
    m_dockCandidate = DockCandidate{under->name(), *edge, position, g};

    QSizeF size;
    switch (m_model.presentation()) {
    case Presentation::Chat:
        size = g.chatSize(m_model.displayedChatSize(), *edge);
        break;
    case Presentation::Listening:
        size = g.listeningSize(*edge);
        break;
    case Presentation::Resting:
    case Presentation::Window:
        size = g.closedSize(*edge);
        break;
    }

    if (!m_snapPreview)
        m_snapPreview = std::make_unique<DockPreview>();
    const double neckWidth = g.hasNotch() ? g.cameraWidth() + 160 : 184;
    m_snapPreview->setShape(*edge, neckWidth, g.topInset());
    const QRectF target = g.dockFrame(*edge, size, position);
    const QRectF padded = target.adjusted(-DockPreview::padding, -DockPreview::padding,
                                          DockPreview::padding, DockPreview::padding);
    m_snapPreview->setGeometry(desktopFrame(padded));
    m_snapPreview->show();
    m_snapPreview->raise();
    if (m_appearanceWindow && m_appearanceWindow->isVisible())
        m_appearanceWindow->raise();
}

void PanelController::endDockDrag(const QPointF& point)
{
    if (!m_dragOrigin || m_shutDown)
        return;
    updateDockDrag(point);
    if (m_dockCandidate) {
        const DockCandidate candidate = *m_dockCandidate;
        m_model.setDockEdge(candidate.edge);
        m_model.setDockPosition(candidate.position);
        m_model.setGeometry(candidate.geometry);
        m_settings.setDockEdge(candidate.edge);
        m_settings.setDockVerticalPosition(candidate.position);
        if (candidate.screenName.isEmpty())
            m_settings.remove(VorlaCore::DockPreference::screen);
        else
            m_settings.setString(VorlaCore::DockPreference::screen, candidate.screenName);
    }
    m_dragOrigin.reset();
    m_dockCandidate.reset();
    m_model.setDragging(false);
    if (m_snapPreview)
        m_snapPreview->hide();

    const Presentation presentation = m_model.presentation();
    const QSizeF size = isOpen(presentation) ? m_model.geometry().panelSize(m_model.dockEdge())
                                             : m_model.panelSize();
    glideTo(desktopFrame(m_model.panelFrame(size)));
    if (isOpen(presentation))
        showBackdrop();
}

DockPreview* PanelController::snapPreview() const
{
    return m_snapPreview.get();
}

void PanelController::glideTo(const QRect& target)
{
    m_glideTick.cancel();
    m_glide.stop();
    if (m_model.reduceMotion() || m_panel->geometry() == target) {
        setPanelFrame(coordinates().fromDesktop(QRectF(target)));
        return;
    }
    m_glide.setDuration(int(glideDuration.count()));
    m_glide.setEasingCurve(QEasingCurve::InOutQuad);
    m_glide.setStartValue(m_panel->geometry());
    m_glide.setEndValue(target);
    // Driven by the clock rather than Qt's animation timer, one frame at a time.
    m_glide.setCurrentTime(0);
    m_glideStart = m_clock.elapsed();
    m_glideTick = m_clock.schedule(glideStep, [this] { glideTick(); });
}

void PanelController::glideTick()
{
    const auto elapsed = std::min(m_clock.elapsed() - m_glideStart, glideDuration);
    m_glide.setCurrentTime(int(elapsed.count()));
    m_panel->setGeometry(m_glide.currentValue().toRect());
    if (elapsed >= glideDuration) {
        const QRect target = m_glide.endValue().toRect();
        m_panel->setGeometry(target);
        m_viewState.setOfferedSize(m_panel->size());
        updateMask();
        return;
    }
    m_glideTick = m_clock.schedule(glideStep, [this] { glideTick(); });
}

// -- Backdrop ---------------------------------------------------------------------------------

void PanelController::showBackdrop()
{
    m_backdrop->showBackdrop(m_panel.get());
    raiseAboveBackdrop();
}

void PanelController::hideBackdrop()
{
    m_backdrop->hideBackdrop();
}

void PanelController::tearDownBackdrop()
{
    m_backdrop->teardown();
}

void PanelController::raiseAboveBackdrop()
{
    // Windows outside the window manager stack in the order they are raised.
    if (m_snapPreview && m_snapPreview->isVisible())
        m_snapPreview->raise();
    if (m_appearanceWindow && m_appearanceWindow->isVisible())
        m_appearanceWindow->raise();
}

bool PanelController::webChatHasModal() const
{
    return m_model.webChat().hasModal();
}

void PanelController::focusWindowChanged(QWindow* focus)
{
    const QPointer<QWindow> previous = std::exchange(m_lastFocus, focus);
    if (m_shutDown || previous != m_panel.get() || focus)
        return;
    // Without a compositor there is no backdrop to click: activation moving to another
    // program's window stands for that click.
    if (!m_backdrop->windows().isEmpty() || X11Compositing::compositorRunning())
        return;
    if (!isOpen(m_model.presentation()) || webChatHasModal() || m_dragOrigin)
        return;
    m_model.closeChat();
}

// -- Secondary windows ------------------------------------------------------------------------

QSize PanelController::fullAppSize(const QSize& available)
{
    return QSize(std::max(std::min(available.width() - 64, 1180), fullAppMinimumSize.width()),
                 std::max(std::min(available.height() - 64, 820), fullAppMinimumSize.height()));
}

QQuickWindow* PanelController::fullAppWindow() const
{
    return m_fullWindow.get();
}

QQuickWindow* PanelController::aboutWindow() const
{
    return m_aboutWindow.get();
}

QQuickWindow* PanelController::appearanceWindow() const
{
    return m_appearanceWindow.get();
}

void PanelController::makeFullAppWindow()
{
    m_fullWindow = std::make_unique<QQuickView>(m_panel->engine(), nullptr);
    m_fullWindow->setFlags(Qt::Window);
    m_fullWindow->setTitle(VorlaCore::VorlaAppIdentity::displayName());
    m_fullWindow->setResizeMode(QQuickView::SizeRootObjectToView);
    m_fullWindow->setMinimumSize(fullAppMinimumSize);
    const QScreen* primary = QGuiApplication::primaryScreen();
    m_fullWindow->resize(fullAppSize(primary ? primary->availableGeometry().size() : QSize()));

    std::optional<QRect> saved;
    if (const std::optional<QString> text = m_settings.string(fullAppFrameKey))
        saved = parseFrame(*text);
    bool restored = false;
    if (saved) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().intersects(*saved)) {
                restored = true;
                break;
            }
        }
    }
    if (restored)
        m_fullWindow->setGeometry(
            QRect(saved->topLeft(), saved->size().expandedTo(fullAppMinimumSize)));
    else
        centre(*m_fullWindow);

    const auto moved = [this] {
        if (m_fullWindow && m_fullWindow->isVisible())
            m_fullAppSave = m_clock.schedule(fullAppSaveDelay, [this] { saveFullAppFrame(); });
    };
    connect(m_fullWindow.get(), &QWindow::xChanged, this, moved);
    connect(m_fullWindow.get(), &QWindow::yChanged, this, moved);
    connect(m_fullWindow.get(), &QWindow::widthChanged, this, moved);
    connect(m_fullWindow.get(), &QWindow::heightChanged, this, moved);
}

void PanelController::saveFullAppFrame()
{
    if (m_fullWindow)
        m_settings.setString(fullAppFrameKey, frameText(m_fullWindow->geometry()));
}

void PanelController::showFullAppWindow()
{
    if (!m_fullWindow)
        makeFullAppWindow();
    if (!m_fullWindow->rootObject()) {
        AbstractWebChat& chat = m_model.webChat();
        // The page keeps running: its one view moves here and is never reloaded.
        chat.park();
        m_fullWindow->setInitialProperties({
            {QStringLiteral("model"), QVariant::fromValue<QObject*>(&m_model)},
            {QStringLiteral("session"), QVariant::fromValue<QObject*>(&m_model.session())},
            {QStringLiteral("appearance"), QVariant::fromValue<QObject*>(m_appearance.get())},
            {QStringLiteral("webChat"), QVariant::fromValue<QObject*>(chat.viewState())},
            {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&m_settings)},
        });
        m_fullWindow->setSource(QUrl(QStringLiteral("qrc:/qml/FullAppView.qml")));
    }
    m_fullWindow->show();
    m_fullWindow->raise();
    m_fullWindow->requestActivate();
}

void PanelController::hideFullAppWindow()
{
    if (!m_fullWindow)
        return;
    m_model.webChat().park();
    m_fullWindow->hide();
    // A fresh view next time; the web view now waits in its parking place.
    m_fullWindow->setSource(QUrl());
}

void PanelController::showAbout()
{
    m_model.closeChat();
    hideBackdrop();
    if (!m_aboutWindow) {
        m_aboutWindow = std::make_unique<QQuickView>(m_panel->engine(), nullptr);
        m_aboutWindow->setFlags(titledClosable);
        m_aboutWindow->setTitle(QStringLiteral("About ") +
                                VorlaCore::VorlaAppIdentity::displayName());
        m_aboutWindow->setResizeMode(QQuickView::SizeRootObjectToView);
        m_aboutWindow->setSource(QUrl(QStringLiteral("qrc:/qml/AboutView.qml")));
        m_aboutWindow->setMinimumSize(aboutSize);
        m_aboutWindow->setMaximumSize(aboutSize);
        m_aboutWindow->resize(aboutSize);
        centre(*m_aboutWindow);
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->requestActivate();
}

void PanelController::showAppearance()
{
    if (!m_appearanceWindow) {
        m_appearanceWindow = std::make_unique<QQuickView>(m_panel->engine(), nullptr);
        // Above the panel, so it shows over the open chat.
        m_appearanceWindow->setFlags(titledClosable | Qt::WindowStaysOnTopHint);
        m_appearanceWindow->setTitle(QStringLiteral("Appearance"));
        m_appearanceWindow->setInitialProperties(
            {{QStringLiteral("appearance"), QVariant::fromValue<QObject*>(m_appearance.get())}});
        m_appearanceWindow->setSource(QUrl(QStringLiteral("qrc:/qml/AppearanceSettingsView.qml")));
        if (const QQuickItem* root = m_appearanceWindow->rootObject())
            m_appearanceWindow->resize(
                QSizeF(root->implicitWidth(), root->implicitHeight()).toSize());
        centre(*m_appearanceWindow);
    }
    m_appearanceWindow->show();
    m_appearanceWindow->raise();
    m_appearanceWindow->requestActivate();
}

void PanelController::secondaryWindowClosed(QWindow* window)
{
    if (window == m_fullWindow.get() && m_model.presentation() == Presentation::Window)
        m_model.closeChat();
    else if (window == m_aboutWindow.get() && isOpen(m_model.presentation()))
        showBackdrop();
}

void PanelController::closeSecondaryWindows()
{
    m_fullAppSave.cancel();
    if (m_fullWindow)
        m_fullWindow->close();
    if (m_aboutWindow)
        m_aboutWindow->close();
    if (m_appearanceWindow)
        m_appearanceWindow->close();
}

void PanelController::closeSnapPreview()
{
    m_glideTick.cancel();
    m_dragOrigin.reset();
    m_dockCandidate.reset();
    if (m_snapPreview)
        m_snapPreview->close();
}

} // namespace VorlaShell
