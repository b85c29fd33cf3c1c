#pragma once

#include "model/NotchModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace VorlaCore {
class Clock;
class Settings;
} // namespace VorlaCore

namespace VorlaShell {

class KeyboardBackend;
class PanelController;

// The application's thin layer: it owns the panel model, builds the tray icon and its menu,
// creates the panel controller, decides what shows first and starts restoring the session.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // The status menu's titles, in order; an empty title is a separator.
    static QStringList statusMenuTitles();
    // The argument that starts the tour whatever the session.
    static inline const QString onboardingArgument = QStringLiteral("--onboarding");

    // The clock, keyboard and settings must outlive the delegate.
    AppDelegate(NotchModel::Environment environment, NotchModel::Children children,
                KeyboardBackend& keyboard, QObject* parent = nullptr);
    ~AppDelegate() override;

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

    // The menu actions.
    void openChat();
    void openFullApp();
    void about();
    void appearance();
    void toggleTalk();
    void closeChat();
    void signOut();
    void quit();

private:
    void buildApplicationShortcuts();
    void buildStatusMenu();
    void decideFirstScreen(const QStringList& arguments);

    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    KeyboardBackend& m_keyboard;
    std::unique_ptr<NotchModel> m_model;
    std::unique_ptr<PanelController> m_controller;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QList<QAction*> m_applicationActions;
};

} // namespace VorlaShell
