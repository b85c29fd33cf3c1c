#pragma once

#include <QList>
#include <QNetworkCookie>

#include <functional>

namespace VorlaShell {

// What the panel model uses of the web sign-in: its two reports.
class SignInPage {
public:
    virtual ~SignInPage() = default;

    // The session cookies of a finished sign-in or agent setup.
    std::function<void(const QList<QNetworkCookie>& cookies)> onSession;
    // The page tried to open the Google accounts sign-in, which runs natively instead.
    std::function<void()> onGoogle;
};

} // namespace VorlaShell
