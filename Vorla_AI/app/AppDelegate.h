#pragma once

#include "model/NotchModel.h"
#include "updates/UpdateFramework.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPoint;
class QQmlEngine;
class QSystemTrayIcon;

namespace VorlaCore {
class Clock;
class Settings;
} // namespace VorlaCore

namespace VorlaShell {

class AccessibilitySettings;
class ActiveWindowSource;
class AppUpdates;
class KeyboardBackend;
class PanelController;
class SessionWatcher;

// The application's thin layer: it owns the panel model, builds the tray icon and its menu,
// creates the panel controller and the update driver, decides what shows first and starts
// restoring the session.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // One item of the status menu.
    struct StatusMenuItem {
        // Empty: a separator.
        QString title;
        // The keys that do the same, shown after the title.
        QString shortcut;
        void (AppDelegate::*action)() = nullptr;
        // Asked whenever the menu is about to show; none: always enabled.
        bool (AppDelegate::*enabled)() const = nullptr;
    };

    static inline const QString openChatShortcut = OnboardingCopy::openTrigger;
    // The status menu, in order, with Ctrl+Alt+Space bound.
    static QList<StatusMenuItem> statusMenuItems();
    // Their titles as the menu shows them; an empty title is a separator.
    static QStringList statusMenuTitles();
    // The "Open chat" title naming the trigger the desktop bound; none when it is empty.
    static QString openChatTitle(const QString& trigger);
    // The arguments of the desktop entry's actions: open the chat, and quit the running program.
    static inline const QString openChatArgument = QStringLiteral("--open-chat");
    static inline const QString quitArgument = QStringLiteral("--quit");
    // The argument that starts the tour whatever the session.
    static inline const QString onboardingArgument = QStringLiteral("--onboarding");

    // The desktop the shell listens to and acts on; each part must outlive the delegate.
    struct Desktop {
        KeyboardBackend& keyboard;
        SessionWatcher& session;
        ActiveWindowSource& activeWindow;
        // The model reads them in place of the environment's.
        AccessibilitySettings& accessibility;
        // Whether a compositing manager draws the desktop.
        std::function<bool()> compositing;
    };

    // The clock and settings must outlive the delegate.
    AppDelegate(NotchModel::Environment environment, NotchModel::Children children, Desktop desktop,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // The program's one QML engine, which the panel and the update window share with the web
    // views; set before launching. Must outlive the delegate. Unset, the delegate makes one.
    void setQmlEngine(QQmlEngine* engine) { m_engine = engine; }
    // The software-update framework; set before launching. Unset, this build's off framework.
    void setUpdateFramework(UpdateFrameworkFactory factory)
    {
        m_updateFramework = std::move(factory);
    }
    // Whether a tray host shows the status item; set before launching. Unset, the desktop's
    // answer.
    void setTrayAvailable(std::function<bool()> available)
    {
        m_trayAvailable = std::move(available);
    }

    // Runs the launch sequence with the process arguments.
    void applicationDidFinishLaunching(const QStringList& arguments);
    // A second launch or a reopen: opens the chat.
    void applicationShouldHandleReopen();
    // Termination: only the panel controller shuts down; nothing is saved.
    void applicationWillTerminate();

    NotchModel& model() { return *m_model; }
    PanelController* controller() const { return m_controller.get(); }
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* statusMenu() const { return m_statusMenu.get(); }
    // Made while the status menu is built.
    AppUpdates* updates() const { return m_updates.get(); }

    // The menu actions.
    void openChat();
    void openFullApp();
    void about();
    void appearance();
    void toggleTalk();
    void closeChat();
    void signOut();
    void checkForUpdates();
    bool canCheckForUpdates() const;
    void quit();

private:
    void buildApplicationShortcuts();
    void buildStatusMenu();
    void decideFirstScreen(const QStringList& arguments);
    void openTriggerChanged();
    // The pill's context menu, where no tray shows the status menu: that menu.
    void panelContextMenu(const QPoint& position);

    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    Desktop m_desktop;
    QJsonObject m_info;
    std::unique_ptr<QQmlEngine> m_ownEngine;
    QQmlEngine* m_engine = nullptr;
    UpdateFrameworkFactory m_updateFramework;
    std::function<bool()> m_trayAvailable;
    QPointer<QAction> m_openChatAction;
    std::unique_ptr<NotchModel> m_model;
    std::unique_ptr<AppUpdates> m_updates;
    std::unique_ptr<PanelController> m_controller;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QList<QAction*> m_applicationActions;
};

} // namespace VorlaShell
