#pragma once

#include "model/NotchModel.h"

#include "ChatSize.h"
#include "session/StagingSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the chat views show and allow, decided from what they read of the panel model, the
// chat session and the web chat. The views only lay these answers out.
namespace VorlaShell::ChatViewRules {
Q_NAMESPACE
QML_ELEMENT

// What the views read, in one value.
struct Inputs {
    // The panel model.
    NotchModel::Presentation presentation = NotchModel::Presentation::Resting;
    NotchGeometry::ChatSize chatSize = NotchGeometry::ChatSize::Compact;
    std::optional<QString> modelError;
    std::optional<QString> pendingUpdate;
    // The chat session and its conversation.
    RorUdad::StagingSession::State state = RorUdad::StagingSession::State::SignedOut;
    bool hasConversation = false;
    bool needsAssistant = false;
    bool needsCompanySignIn = false;
    std::optional<QString> sessionError;
    // The web chat.
    bool hasWebView = false;
    bool loading = false;
    std::optional<QString> webError;
    bool atAgentHome = true;
    bool browserAvailable = false;

    bool operator==(const Inputs&) const = default;
};

// The surface's main area: with a conversation the web chat, else a view chosen by the
// session's state.
enum class MainArea { WebChat, Opening, AgentSetup, SignIn, Recovery };
Q_ENUM_NS(MainArea)

MainArea mainArea(const Inputs& in);

// The one error row: the first present of the model's, the session's and the web chat's
// sentence. Its button is "Retry" while the web chat has an error, else the close symbol.
struct ErrorRow {
    QString message;
    bool retry = false;
    bool operator==(const ErrorRow&) const = default;
};
std::optional<ErrorRow> errorRow(const Inputs& in);

// The panel's surface has a header, the window's has none; the brand shows only with a
// conversation.
inline bool showsHeader(bool inWindow)
{
    return !inWindow;
}
inline bool showsBrand(const Inputs& in)
{
    return in.hasConversation;
}
inline bool showsUpdateBanner(const Inputs& in)
{
    return in.pendingUpdate.has_value();
}

// The presentation in which a surface holds the web view: the window's in the full-app
// window, the chat in the panel.
NotchModel::Presentation surfacePresentation(bool inWindow);
bool webViewActive(const Inputs& in, bool inWindow);
// "Opening chat…" covers the web chat area while its page loads or before it has a view.
inline bool showsLoadingIndicator(const Inputs& in)
{
    return in.loading || !in.hasWebView;
}
// Clicking the brand takes the page back to the chat home; at home it does nothing.
inline bool brandClickOpensChat(const Inputs& in)
{
    return !in.atAgentHome;
}

// The brand's back arrow: compact size, page away from the chat home, conversation present.
bool showsBackArrow(const Inputs& in);

// The chat actions' controls, in their order.
enum class Control { Search, Browser, Size, Appearance, About, Close };
Q_ENUM_NS(Control)

struct ControlView {
    Control control = Control::Close;
    // The symbol's name ("magnifyingglass").
    QString symbol;
    // Accessibility label and hover help.
    QString label;
    bool enabled = true;
    // The accessibility value: the current size's title for the size switch, else empty.
    QString value;
    bool operator==(const ControlView&) const = default;
};

// The controls shown, each with whether it is enabled.
QList<ControlView> controls(const Inputs& in, bool inWindow);

} // namespace VorlaShell::ChatViewRules
