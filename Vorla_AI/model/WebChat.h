#pragma once

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"

#include "ChatSize.h"

#include <QNetworkCookie>
#include <QString>
#include <QStringView>

#include <functional>

namespace VorlaCore {
class APIClient;
}

namespace VorlaShell {

class WebChatState;

// What the panel model and the panel use of the web chat host: loading and unloading the one
// chat web view, telling the page the chat opened, closing the page's overlay, parking the
// view, and the page's reports.
class WebChat {
public:
    using Done = std::function<void()>;

    virtual ~WebChat() = default;

    // Loads the chat page with the cookies of `api`, which must outlive the load; ignored while
    // a page is loaded or loading. `done` runs once the load has started or was skipped.
    virtual void load(VorlaCore::APIClient& api, Done done) = 0;
    virtual void unload() = 0;
    // Tells the page that the chat was opened.
    virtual void open(bool focus) = 0;
    // Asks the page to close whatever overlay it shows; `done` gets whether it closed one.
    virtual void dismissOverlay(std::function<void(bool dismissed)> done) = 0;
    // Keeps the view, ends the load and shows the chat's load-failure sentence; `onRetry`
    // runs once, when the member next retries the chat.
    virtual void showLoadFailure(std::function<void()> onRetry) = 0;
    // Sends the page its size and theme when they changed.
    virtual void updateAppearance(NotchGeometry::ChatSize size, NotchBackground background,
                                  GlassAppearance glass) = 0;
    // Moves the one chat view back to its parking place, where the page keeps running unseen.
    virtual void park() = 0;

    // Whether a popup or file panel of the page is open: it then keeps the keys and Escape.
    virtual bool hasModal() const = 0;
    // What the chat views read of the web chat and ask of it.
    virtual WebChatState* viewState() = 0;

    // The member's session cookie: of the service's host exactly (a leading dot does not
    // match), secure, and named with "skelvane". Only such cookies leave the client.
    static bool isSessionCookie(const QNetworkCookie& cookie, QStringView serviceHost)
    {
        return !serviceHost.isEmpty() && cookie.domain() == serviceHost && cookie.isSecure() &&
               cookie.name().contains("skelvane");
    }

    // The web session ended: the page has no session cookie any more or went to "/login".
    std::function<void()> onSessionExpired;
    // The page reported its theme.
    std::function<void(const QString& theme)> onThemeChanged;
    // A popup or file panel of the page opened (true) or the last one closed (false).
    std::function<void(bool open)> onModalChanged;
};

} // namespace VorlaShell
