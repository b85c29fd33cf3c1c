#pragma once

#include <QList>
#include <QNetworkCookie>

#include <functional>
#include <optional>

class QQuickItem;

namespace VorlaShell {

// What the panel uses of the web sign-in: its view and its two reports.
class SignInPage {
public:
    virtual ~SignInPage() = default;

    // The view to show: the sign-in page without cookies, or the agent-setup page with the
    // member's session cookies; none where the sign-in has no views.
    virtual QQuickItem*
    prepareSignInView(const std::optional<QList<QNetworkCookie>>& setupWith) = 0;

    // The session cookies of a finished sign-in or agent setup.
    std::function<void(const QList<QNetworkCookie>& cookies)> onSession;
    // The page tried to open the Google accounts sign-in, which runs natively instead.
    std::function<void()> onGoogle;
};

} // namespace VorlaShell
