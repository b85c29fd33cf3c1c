#pragma once

#include "time/Clock.h"

#include <QObject>
#include <QSize>
#include <QStringView>

#include <memory>

class QQmlEngine;
class QQuickView;
class QQuickWindow;

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class AppearanceSettings;
class NotchModel;

// The program's windows beside the panel, on the panel's QML engine: the full-app window,
// which borrows the chat's one view and remembers its frame, About and Appearance. Each is made
// on first use and kept until the program ends. Main thread only.
class SecondaryWindows final : public QObject {
    Q_OBJECT
public:
    // The full-app window's frame is saved once it has stopped moving this long.
    static constexpr VorlaCore::Clock::Duration fullAppSaveDelay{500};
    static constexpr QStringView fullAppFrameKey = u"vorla.fullApp";
    static constexpr QSize fullAppMinimumSize{800, 560};
    static constexpr QSize aboutSize{360, 440};

    // The model, clock, settings and engine must outlive the windows, and so must
    // `signInViews`, which offers the web sign-in's view to the chat surfaces
    // (signInView(agentSetup)); the full-app window's takes it from the panel's.
    SecondaryWindows(NotchModel& model, VorlaCore::Clock& clock, VorlaCore::Settings& settings,
                     QQmlEngine& engine, QObject& signInViews, QObject* parent = nullptr);
    ~SecondaryWindows() override;

    // The full-app window's first size on a screen whose available area is `available`.
    static QSize fullAppSize(const QSize& available);

    // The windows, once made.
    QQuickWindow* fullApp() const;
    QQuickWindow* about() const;
    QQuickWindow* appearance() const;
    bool fullAppShown() const;

    // Shows the full-app window with the chat's view moved into it, where the page keeps
    // running without a reload.
    void showFullApp();
    // Hides the full-app window; the chat's view goes back to its parking place. Safe from a
    // handler of the window's own view: the view is dropped once the event loop is back.
    void hideFullApp();
    void showAbout();
    // Above the panel, so it shows over the open chat.
    void showAppearance();
    // Keeps the Appearance window, when shown, above windows raised after it.
    void raiseAppearance();
    // At shutdown.
    void closeAll();

private:
    void makeFullApp();
    void dropFullAppView();
    void saveFullAppFrame();

    NotchModel& m_model;
    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    QQmlEngine& m_engine;
    QObject& m_signInViews;
    std::unique_ptr<AppearanceSettings> m_appearance;
    std::unique_ptr<QQuickView> m_fullApp;
    std::unique_ptr<QQuickView> m_about;
    std::unique_ptr<QQuickView> m_appearanceWindow;
    VorlaCore::TimerHandle m_fullAppSave;
    // The hidden full-app window's view waits to be dropped.
    bool m_fullAppViewStale = false;
};

} // namespace VorlaShell
