#pragma once

#include <QUrl>

namespace VorlaShell {

// A URL of the service itself: https, the origin's host and the origin's port (an absent
// port matches only an absent port).
bool isTrustedOrigin(const QUrl& url, const QUrl& origin);

// One navigation of the chat web view or of one of its popups, as the policy sees it.
struct NavigationAction {
    enum class Target { MainFrame, SubFrame, NewWindow };

    QUrl url;
    Target target = Target::MainFrame;
    // Asked by the chat web view itself rather than by a popup's.
    bool fromChatView = true;
    // A click on a link (for a new window: a request the member started).
    bool linkActivated = false;
};

enum class NavigationDecision {
    Allow,
    Cancel,
    // Cancel, and hand the URL to the desktop's default browser or mail program.
    OpenExternally,
    // Cancel: the chat page went to the service's sign-in page, so the web session ended.
    EndSession,
};

// Which navigations the chat keeps: the chat view stays on the service, outside links open
// in the default browser, and only popups may browse other https sites.
NavigationDecision decideNavigation(const NavigationAction& action, const QUrl& origin);

} // namespace VorlaShell
