#include "webchat/NavigationPolicy.h"

namespace VorlaShell {

bool isTrustedOrigin(const QUrl& url, const QUrl& origin)
{
    if (!url.isValid() || url.scheme() != u"https")
        return false;
    // QUrl gives -1 for an absent port, so two absent ports compare equal and an absent port
    // never equals a written one, the scheme's default included.
    return url.host() == origin.host() && url.port() == origin.port();
}

NavigationDecision decideNavigation(const NavigationAction& action, const QUrl& origin)
{
    const QUrl& url = action.url;
    if (url.isEmpty() || !url.isValid())
        return NavigationDecision::Cancel;
    if (action.target == NavigationAction::Target::SubFrame)
        return NavigationDecision::Allow;

    const bool trusted = isTrustedOrigin(url, origin);
    if (action.fromChatView && trusted && url.path() == u"/login")
        return NavigationDecision::EndSession;
    if (trusted)
        return NavigationDecision::Allow;
    const QString scheme = url.scheme();
    if (scheme == u"about" || scheme == u"blob")
        return NavigationDecision::Allow;
    if (!action.fromChatView && scheme == u"https")
        return NavigationDecision::Allow;
    if (action.linkActivated && (scheme == u"https" || scheme == u"http" || scheme == u"mailto"))
        return NavigationDecision::OpenExternally;
    return NavigationDecision::Cancel;
}

} // namespace VorlaShell
