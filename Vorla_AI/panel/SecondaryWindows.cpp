#include "panel/SecondaryWindows.h"

#include "appearance/AppearanceSettings.h"
#include "chatview/WebChatState.h"
#include "model/NotchModel.h"

#include "config/AppIdentity.h"
#include "config/Settings.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>
#include <optional>
#include <utility>

namespace VorlaShell {

namespace {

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

void bringForward(QWindow& window)
{
    window.show();
    window.raise();
    window.requestActivate();
}

constexpr Qt::WindowFlags titledClosable =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

} // namespace

SecondaryWindows::SecondaryWindows(NotchModel& model, VorlaCore::Clock& clock,
                                   VorlaCore::Settings& settings, QQmlEngine& engine,
                                   QObject& signInViews, QObject* parent)
    : QObject(parent), m_model(model), m_clock(clock), m_settings(settings), m_engine(engine),
      m_signInViews(signInViews), m_appearance(std::make_unique<AppearanceSettings>(settings))
{
}

SecondaryWindows::~SecondaryWindows() = default;

QSize SecondaryWindows::fullAppSize(const QSize& available)
{
    return QSize(std::max(std::min(available.width() - 64, 1180), fullAppMinimumSize.width()),
                 std::max(std::min(available.height() - 64, 820), fullAppMinimumSize.height()));
}

QQuickWindow* SecondaryWindows::fullApp() const
{
    return m_fullApp.get();
}

QQuickWindow* SecondaryWindows::about() const
{
    return m_about.get();
}

QQuickWindow* SecondaryWindows::appearance() const
{
    return m_appearanceWindow.get();
}

bool SecondaryWindows::fullAppShown() const
{
    return m_fullApp && m_fullApp->isVisible();
}

void SecondaryWindows::makeFullApp()
{
    m_fullApp = std::make_unique<QQuickView>(&m_engine, nullptr);
    m_fullApp->setFlags(Qt::Window);
    // Told apart from the panel, whose frame bears the bare name, in a window list and to a
    // screen reader.
    m_fullApp->setTitle(VorlaCore::VorlaAppIdentity::displayName() + QStringLiteral(" Chat"));
    m_fullApp->setResizeMode(QQuickView::SizeRootObjectToView);
    m_fullApp->setMinimumSize(fullAppMinimumSize);
    const QScreen* primary = QGuiApplication::primaryScreen();
    m_fullApp->resize(fullAppSize(primary ? primary->availableGeometry().size() : QSize()));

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
        m_fullApp->setGeometry(
            QRect(saved->topLeft(), saved->size().expandedTo(fullAppMinimumSize)));
    else
        centre(*m_fullApp);

    const auto moved = [this] {
        if (fullAppShown())
            m_fullAppSave = m_clock.schedule(fullAppSaveDelay, [this] { saveFullAppFrame(); });
    };
    connect(m_fullApp.get(), &QWindow::xChanged, this, moved);
    connect(m_fullApp.get(), &QWindow::yChanged, this, moved);
    connect(m_fullApp.get(), &QWindow::widthChanged, this, moved);
    connect(m_fullApp.get(), &QWindow::heightChanged, this, moved);
}

void SecondaryWindows::saveFullAppFrame()
{
    if (m_fullApp)
        m_settings.setString(fullAppFrameKey, frameText(m_fullApp->geometry()));
}

void SecondaryWindows::showFullApp()
{
    if (!m_fullApp)
        makeFullApp();
    // Hidden and shown again before the event loop came back: the old view goes now, since
    // its web view went back to its parking place.
    if (std::exchange(m_fullAppViewStale, false))
        dropFullAppView();
    if (!m_fullApp->rootObject()) {
        WebChat& chat = m_model.webChat();
        // The page keeps running: its one view moves here and is never reloaded.
        chat.park();
        m_fullApp->setInitialProperties({
            {QStringLiteral("model"), QVariant::fromValue<QObject*>(&m_model)},
            {QStringLiteral("session"), QVariant::fromValue<QObject*>(&m_model.session())},
            {QStringLiteral("appearance"), QVariant::fromValue<QObject*>(m_appearance.get())},
            {QStringLiteral("webChat"), QVariant::fromValue<QObject*>(chat.viewState())},
            {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&m_settings)},
            {QStringLiteral("signIn"), QVariant::fromValue<QObject*>(&m_signInViews)},
        });
        m_fullApp->setSource(QUrl(QStringLiteral("qrc:/Vorla/FullAppView.qml")));
    }
    bringForward(*m_fullApp);
}

void SecondaryWindows::hideFullApp()
{
    if (!m_fullApp)
        return;
    m_model.webChat().park();
    m_fullApp->hide();
    // A fresh view next time; the web view now waits in its parking place. The old view goes
    // once the event loop is back: the press that hid the window (About, the size switch) may
    // still run in it, and Qt ends the program when an object goes while its handler runs.
    m_fullAppViewStale = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(m_fullAppViewStale, false))
                dropFullAppView();
        },
        Qt::QueuedConnection);
}

void SecondaryWindows::dropFullAppView()
{
    if (m_fullApp && !m_fullApp->isVisible())
        m_fullApp->setSource(QUrl());
}

void SecondaryWindows::showAbout()
{
    if (!m_about) {
        m_about = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_about->setFlags(titledClosable);
        m_about->setTitle(QStringLiteral("About ") + VorlaCore::VorlaAppIdentity::displayName());
        m_about->setResizeMode(QQuickView::SizeRootObjectToView);
        m_about->setInitialProperties(
            {{QStringLiteral("openTrigger"), m_model.openTrigger()},
             {QStringLiteral("holdEverywhere"), m_model.holdWorksEverywhere()},
             {QStringLiteral("holdTrigger"), m_model.holdTrigger()}});
        m_about->setSource(QUrl(QStringLiteral("qrc:/Vorla/AboutView.qml")));
        // It names the open key the desktop binds, whenever it does.
        connect(&m_model, &NotchModel::openTriggerChanged, m_about.get(), [this] {
            if (QQuickItem* root = m_about->rootObject())
                root->setProperty("openTrigger", m_model.openTrigger());
        });
        connect(&m_model, &NotchModel::holdWorksEverywhereChanged, m_about.get(), [this] {
            if (QQuickItem* root = m_about->rootObject())
                root->setProperty("holdEverywhere", m_model.holdWorksEverywhere());
        });
        connect(&m_model, &NotchModel::holdTriggerChanged, m_about.get(), [this] {
            if (QQuickItem* root = m_about->rootObject())
                root->setProperty("holdTrigger", m_model.holdTrigger());
        });
        m_about->setMinimumSize(aboutSize);
        m_about->setMaximumSize(aboutSize);
        m_about->resize(aboutSize);
        centre(*m_about);
    }
    bringForward(*m_about);
}

void SecondaryWindows::showAppearance()
{
    if (!m_appearanceWindow) {
        m_appearanceWindow = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_appearanceWindow->setFlags(titledClosable | Qt::WindowStaysOnTopHint);
        m_appearanceWindow->setTitle(QStringLiteral("Appearance"));
        m_appearanceWindow->setInitialProperties(
            {{QStringLiteral("appearance"), QVariant::fromValue<QObject*>(m_appearance.get())}});
        m_appearanceWindow->setSource(
            QUrl(QStringLiteral("qrc:/Vorla/AppearanceSettingsView.qml")));
        if (const QQuickItem* root = m_appearanceWindow->rootObject())
            m_appearanceWindow->resize(
                QSizeF(root->implicitWidth(), root->implicitHeight()).toSize());
        centre(*m_appearanceWindow);
    }
    bringForward(*m_appearanceWindow);
}

void SecondaryWindows::raiseAppearance()
{
    // Windows outside the window manager stack in the order they are raised.
    if (m_appearanceWindow && m_appearanceWindow->isVisible())
        m_appearanceWindow->raise();
}

void SecondaryWindows::closeAll()
{
    m_fullAppSave.cancel();
    if (m_fullApp)
        m_fullApp->close();
    if (m_about)
        m_about->close();
    if (m_appearanceWindow)
        m_appearanceWindow->close();
}

} // namespace VorlaShell
