#include "app/AppDelegate.h"

#include "app/TrayIcon.h"
#include "appearance/Fonts.h"
#include "panel/PanelController.h"
#include "updates/AppUpdates.h"
#include "updates/OffUpdateFramework.h"

#include "config/AppIdentity.h"
#include "config/Settings.h"
#include "session/StagingSession.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QShortcut>
#include <QSystemTrayIcon>

namespace VorlaShell {

namespace {

QString display()
{
    return VorlaCore::VorlaAppIdentity::displayName();
}

QString menuText(const QString& title, const QString& shortcut)
{
    return shortcut.isEmpty() ? title : title + QStringLiteral("    ") + shortcut;
}

} // namespace

QList<AppDelegate::StatusMenuItem> AppDelegate::statusMenuItems()
{
    return {
        {QStringLiteral("Open chat"), openChatShortcut, &AppDelegate::openChat},
        {QStringLiteral("Record / send voice message"), {}, &AppDelegate::toggleTalk},
        {QStringLiteral("Tuck away"), QStringLiteral("Esc"), &AppDelegate::closeChat},
        {QStringLiteral("Open full app"), {}, &AppDelegate::openFullApp},
        {},
        {QStringLiteral("Appearance…"), {}, &AppDelegate::appearance},
        {QStringLiteral("About ") + display(), {}, &AppDelegate::about},
        {QStringLiteral("Check for Updates…"),
         {},
         &AppDelegate::checkForUpdates,
         &AppDelegate::canCheckForUpdates},
        {QStringLiteral("Sign out"), {}, &AppDelegate::signOut},
        {QStringLiteral("Quit ") + display(), {}, &AppDelegate::quit},
    };
}

QStringList AppDelegate::statusMenuTitles()
{
    QStringList titles;
    for (const StatusMenuItem& item : statusMenuItems())
        titles.append(menuText(item.title, item.shortcut));
    return titles;
}

QString AppDelegate::openChatTitle(const QString& trigger)
{
    return menuText(QStringLiteral("Open chat"), trigger);
}

AppDelegate::AppDelegate(NotchModel::Environment environment, NotchModel::Children children,
                         Desktop desktop, QObject* parent)
    : QObject(parent), m_clock(environment.clock), m_settings(environment.settings),
      m_desktop(std::move(desktop)), m_info(environment.info),
      m_trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable)
{
    environment.accessibility = &m_desktop.accessibility;
    m_model = std::make_unique<NotchModel>(std::move(environment), std::move(children));
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    // The tray and the panel go before the model whose operations they call.
    m_statusItem.reset();
    m_statusMenu.reset();
    m_model->setUpdateRequests(nullptr);
    m_updates.reset();
    m_controller.reset();
}

void AppDelegate::openTriggerChanged()
{
    if (m_openChatAction)
        m_openChatAction->setText(openChatTitle(m_model->openTrigger()));
}

void AppDelegate::panelContextMenu(const QPoint& position)
{
    if (m_statusMenu)
        m_statusMenu->popup(position);
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments)
{
    registerFonts();
    buildApplicationShortcuts();

    if (!m_engine) {
        m_ownEngine = std::make_unique<QQmlEngine>();
        m_engine = m_ownEngine.get();
    }
    m_controller = std::make_unique<PanelController>(
        *m_model, m_clock, m_settings,
        PanelController::Desktop{.keyboard = m_desktop.keyboard,
                                 .session = m_desktop.session,
                                 .activeWindow = m_desktop.activeWindow,
                                 .trayAvailable = m_trayAvailable,
                                 .compositing = m_desktop.compositing},
        PanelController::Masking::Auto, m_engine);
    connect(m_controller.get(), &PanelController::contextMenuRequested, this,
            &AppDelegate::panelContextMenu);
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
    connect(m_model.get(), &NotchModel::openTriggerChanged, this, &AppDelegate::openTriggerChanged);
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
    m_updates = std::make_unique<AppUpdates>(
        *m_model, *m_engine, m_updateFramework ? m_updateFramework : OffUpdateFramework::factory(),
        m_info);
    m_model->setUpdateRequests(m_updates.get());

    for (const StatusMenuItem& item : statusMenuItems()) {
        if (item.title.isEmpty()) {
            m_statusMenu->addSeparator();
            continue;
        }
        const bool opensChat = item.action == &AppDelegate::openChat;
        QAction* action = m_statusMenu->addAction(opensChat ? openChatTitle(m_model->openTrigger())
                                                            : menuText(item.title, item.shortcut));
        if (opensChat)
            m_openChatAction = action;
        connect(action, &QAction::triggered, this, item.action);
        if (item.enabled) {
            const auto validate = [this, action, enabled = item.enabled] {
                action->setEnabled((this->*enabled)());
            };
            validate();
            connect(m_statusMenu.get(), &QMenu::aboutToShow, action, validate);
        }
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
    if (!m_model->isSignedIn() || arguments.contains(openChatArgument))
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
    if (m_controller)
        m_controller->showAbout();
}

void AppDelegate::appearance()
{
    if (m_controller)
        m_controller->showAppearance();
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

void AppDelegate::checkForUpdates()
{
    m_updates->checkForUpdates();
}

bool AppDelegate::canCheckForUpdates() const
{
    return m_updates->canCheckForUpdates();
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

} // namespace VorlaShell
