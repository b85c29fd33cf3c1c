#include "app/AppDelegate.h"

#include "app/TrayIcon.h"
#include "appearance/Fonts.h"
#include "panel/PanelController.h"
#include "platform/DBusSessionWatcher.h"
#include "platform/PortalAccessibilitySettings.h"
#include "platform/X11ActiveWindow.h"
#include "updates/AppUpdates.h"
#include "updates/OffUpdateFramework.h"

#include "config/AppIdentity.h"
#include "config/Settings.h"
#include "session/StagingSession.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QQuickWindow>
#include <QShortcut>
#include <QSystemTrayIcon>

namespace VorlaShell {

namespace {

QString display()
{
    return VorlaCore::VorlaAppIdentity::displayName();
}

} // namespace

QStringList AppDelegate::statusMenuTitles()
{
    return {QStringLiteral("Open chat    Ctrl+Alt+Space"),
            QStringLiteral("Record / send voice message"),
            QStringLiteral("Tuck away    Esc"),
            QStringLiteral("Open full app"),
            QString(),
            QStringLiteral("Appearance…"),
            QStringLiteral("About ") + display(),
            QStringLiteral("Check for Updates…"),
            QStringLiteral("Sign out"),
            QStringLiteral("Quit ") + display()};
}

QString AppDelegate::openChatTitle(const QString& trigger)
{
    const QString usual = QStringLiteral("Ctrl+Alt+Space");
    return QStringLiteral("Open chat    ") + (trigger.isEmpty() ? usual : trigger);
}

AppDelegate::AppDelegate(NotchModel::Environment environment, NotchModel::Children children,
                         KeyboardBackend& keyboard, QObject* parent)
    : QObject(parent), m_clock(environment.clock), m_settings(environment.settings),
      m_keyboard(keyboard), m_info(environment.info),
      m_sessionWatcher(std::make_unique<DBusSessionWatcher>()),
      m_activeWindow(std::make_unique<X11ActiveWindow>())
{
    if (!environment.accessibility) {
        m_accessibility =
            std::make_unique<PortalAccessibilitySettings>(QDBusConnection::sessionBus());
        environment.accessibility = m_accessibility.get();
    }
    m_model = std::make_unique<NotchModel>(std::move(environment), std::move(children));
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    // The tray and the panel go before the model whose operations they call.
    m_statusItem.reset();
    m_statusMenu.reset();
    m_updates.reset();
    m_controller.reset();
}

void AppDelegate::setOpenTrigger(const QString& trigger)
{
    m_openTrigger = trigger;
    if (m_openChatAction)
        m_openChatAction->setText(openChatTitle(m_openTrigger));
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments)
{
    registerFonts();
    buildApplicationShortcuts();

    m_controller = std::make_unique<PanelController>(
        *m_model, m_clock, m_settings,
        PanelController::Desktop{
            .keyboard = m_keyboard, .session = *m_sessionWatcher, .activeWindow = *m_activeWindow},
        PanelController::Masking::Auto, m_engine);
    for (QAction* action : std::as_const(m_applicationActions)) {
        auto* shortcut = new QShortcut(action->shortcut(), m_controller->panel(),
                                       [action] { action->trigger(); });
        shortcut->setContext(Qt::ApplicationShortcut);
    }

    m_statusMenu = std::make_unique<QMenu>();
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setIcon(trayIcon());
    m_statusItem->setToolTip(display());
    buildStatusMenu();
    m_statusItem->setContextMenu(m_statusMenu.get());
    // A status item shows its menu on a plain click too, not only on the context click.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
                    m_statusMenu->popup(QCursor::pos());
            });
    // Without a tray host the icon waits; it embeds once a host appears.
    m_statusItem->show();

    decideFirstScreen(arguments);

    // Not awaited: the panel shows at once and the session opens when the cookies allow it.
    m_model->session().restore();
}

void AppDelegate::buildApplicationShortcuts()
{
    auto* appearanceAction = new QAction(QStringLiteral("Appearance…"), this);
    appearanceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(appearanceAction, &QAction::triggered, this, [this] { appearance(); });
    auto* quitAction = new QAction(QStringLiteral("Quit ") + display(), this);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });
    m_applicationActions = {appearanceAction, quitAction};
}

void AppDelegate::buildStatusMenu()
{
    // The updater starts with the menu that offers its check.
    m_updates =
        std::make_unique<AppUpdates>(*m_model, OffUpdateFramework::factory(), m_clock, m_info);
    const QPointer<AppUpdates> updates(m_updates.get());
    m_model->setShowUpdate([updates] {
        if (updates)
            updates->showUpdate();
    });
    m_model->setRestartToUpdate([updates] {
        if (updates)
            updates->restartToUpdate();
    });

    QStringList titles = statusMenuTitles();
    titles[0] = openChatTitle(m_openTrigger);
    const QList<std::function<void()>> actions = {[this] { openChat(); },
                                                  [this] { toggleTalk(); },
                                                  [this] { closeChat(); },
                                                  [this] { openFullApp(); },
                                                  {},
                                                  [this] { appearance(); },
                                                  [this] { about(); },
                                                  {},
                                                  [this] { signOut(); },
                                                  [this] { quit(); }};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (titles[i].isEmpty()) {
            m_statusMenu->addSeparator();
            continue;
        }
        QAction* action = m_statusMenu->addAction(titles[i]);
        if (i == 0)
            m_openChatAction = action;
        if (actions[i])
            connect(action, &QAction::triggered, this, actions[i]);
        else
            m_updates->attachCheckItem(action, m_statusMenu.get());
    }
}

void AppDelegate::decideFirstScreen(const QStringList& arguments)
{
    const bool tour = arguments.contains(onboardingArgument) ||
                      (!m_model->isSignedIn() && Onboarding::shouldShow(m_settings));
    if (tour) {
        m_model->startOnboarding();
        return;
    }
    if (!m_model->isSignedIn())
        m_model->openChat();
}

void AppDelegate::applicationShouldHandleReopen()
{
    m_model->openChat();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_controller)
        m_controller->shutdown();
}

void AppDelegate::openChat()
{
    m_model->openChat();
}

void AppDelegate::openFullApp()
{
    m_model->setChatSize(NotchGeometry::ChatSize::Full);
}

void AppDelegate::about()
{
    if (PanelRequests* panel = m_model->panelRequests())
        panel->showAbout();
}

void AppDelegate::appearance()
{
    if (PanelRequests* panel = m_model->panelRequests())
        panel->showAppearance();
}

void AppDelegate::toggleTalk()
{
    m_model->toggleTalk();
}

void AppDelegate::closeChat()
{
    m_model->closeChat();
}

void AppDelegate::signOut()
{
    const QPointer<NotchModel> model(m_model.get());
    m_model->signOut([model] {
        if (model)
            model->openChat();
    });
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

} // namespace VorlaShell
