#pragma once

#include "time/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace VorlaShell {

class AccessibilitySettings;
class BackdropWindow;

// The desktop dimmed behind the open chat: one cover per screen, just below the panel. A
// click on any cover, or its accessibility press, calls `onDismiss`. The covers are made on
// the first show and reused; the owner tears them down when the screens change, so the next
// show covers the screens of that moment.
class DesktopBackdrop final : public QObject {
    Q_OBJECT
public:
    struct Screen {
        QString name;
        QRect geometry;
        // Absent for a screen that exists only in a test's list.
        QPointer<QScreen> screen;
    };

    // What the backdrop asks of the desktop; injectable so tests can fake several screens.
    struct Desktop {
        std::function<QList<Screen>()> screens;
        // Without a compositor a translucent window is black: then no cover is made at all.
        std::function<bool()> compositing;
        std::function<bool()> blurBehindSupported;
        std::function<bool()> reduceMotion;
        // Called with each cover once it has a native window.
        std::function<void(QWindow*)> requestBlurBehind;
        // Where a window manager runs, the open panel is one of its windows: the covers are
        // too, so that it stacks them below the panel, and each hide lets their native windows
        // go, so that each show maps new ones it places and stacks afresh.
        std::function<bool()> windowManager;
        // Whether that window manager keeps windows above others as asked (it lists
        // _NET_WM_STATE_ABOVE). One that does not (weston's) stacks windows as they first
        // show and could put a cover over the panel: then no cover is made at all.
        std::function<bool()> keepsAbove;
    };

    static constexpr double shownAlpha = 0.85;
    static constexpr VorlaCore::Clock::Duration fadeDuration{180};
    // About one frame at 60 Hz.
    static constexpr VorlaCore::Clock::Duration fadeStep{16};

    // The screens of the application, X11's compositor and blur hint, and the reduce-motion
    // wish of `accessibility` (none: motion stays on), which must outlive the backdrop.
    static Desktop systemDesktop(const AccessibilitySettings* accessibility = nullptr);
    static QList<Screen> systemScreens();

    explicit DesktopBackdrop(VorlaCore::Clock& clock, Desktop desktop = systemDesktop(),
                             QObject* parent = nullptr);
    ~DesktopBackdrop() override;

    // Fades the covers in below `panel`, making them when there are none.
    void showBackdrop(QWindow* panel);
    // Lets clicks through at once, fades out, then hides the covers. Covers of the window
    // manager stay mapped while `panelStaysOpen` (only transparent and letting clicks through):
    // mapped again they would be stacked anew, over the open panel. Otherwise they go at once.
    void hideBackdrop(bool panelStaysOpen = false);
    // Every cover shows on the screen (none are made yet, or without a compositor: true).
    bool isExposed() const;
    // Closes and drops every cover; a fade under way finishes nothing.
    void teardown();

    const std::function<void()>& onDismiss() const { return m_onDismiss; }
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }

    bool isVisible() const { return m_visible; }

signals:
    // Every cover of a show is on the screen.
    void exposed();

public:
    const QUuid& transition() const { return m_transition; }
    double alpha() const { return m_alpha; }
    QList<BackdropWindow*> windows() const;

private:
    void makeWindows();
    void fadeTo(double target, std::function<void()> completion);
    void fadeTick();
    void setAlpha(double alpha);
    void dismiss();

    VorlaCore::Clock& m_clock;
    Desktop m_desktop;
    std::vector<std::unique_ptr<BackdropWindow>> m_windows;
    bool m_visible = false;
    bool m_blur = false;
    QUuid m_transition = QUuid::createUuid();
    std::function<void()> m_onDismiss;

    double m_alpha = 0;
    double m_fadeFrom = 0;
    double m_fadeTarget = 0;
    VorlaCore::Clock::Duration m_fadeStart{0};
    VorlaCore::TimerHandle m_fadeTimer;
    std::function<void()> m_fadeCompletion;
};

} // namespace VorlaShell
