#include "ChatViewRules.h"

namespace VorlaShell::ChatViewRules {

using NotchGeometry::ChatSize;
using State = RorUdad::StagingSession::State;

MainArea mainArea(const Inputs& in)
{
    if (in.hasConversation)
        return MainArea::WebChat;
    if (in.state == State::Opening)
        return MainArea::Opening;
    if (in.state == State::Recovery && in.needsAssistant)
        return MainArea::AgentSetup;
    if (in.state != State::Recovery || in.needsCompanySignIn)
        return MainArea::SignIn;
    return MainArea::Recovery;
}

std::optional<ErrorRow> errorRow(const Inputs& in)
{
    const bool retry = in.webError.has_value();
    for (const std::optional<QString>* message : {&in.modelError, &in.sessionError, &in.webError}) {
        if (*message)
            return ErrorRow{**message, retry};
    }
    return std::nullopt;
}

NotchModel::Presentation surfacePresentation(bool inWindow)
{
    return inWindow ? NotchModel::Presentation::Window : NotchModel::Presentation::Chat;
}

bool webViewActive(const Inputs& in, bool inWindow)
{
    return in.presentation == surfacePresentation(inWindow);
}

bool showsBackArrow(const Inputs& in)
{
    return in.chatSize == ChatSize::Compact && !in.atAgentHome && in.hasConversation;
}

QList<ControlView> controls(const Inputs& in, bool inWindow)
{
    QList<ControlView> shown;
    const bool pageControls = !inWindow && in.hasConversation;
    if (pageControls) {
        shown.append({Control::Search,
                      QStringLiteral("magnifyingglass"),
                      QStringLiteral("Search this chat"),
                      in.atAgentHome && !in.loading && in.hasWebView,
                      {}});
        if (in.browserAvailable)
            shown.append({Control::Browser,
                          QStringLiteral("globe"),
                          QStringLiteral("Open browser view"),
                          in.atAgentHome && !in.loading,
                          {}});
    }
    if (in.hasConversation) {
        const bool full = in.chatSize == ChatSize::Full;
        shown.append({Control::Size,
                      full ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                           : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                      QStringLiteral("Switch to ") + title(next(in.chatSize)), true,
                      title(in.chatSize)});
    }
    if (inWindow || in.chatSize != ChatSize::Compact) {
        shown.append({Control::Appearance,
                      QStringLiteral("slider.horizontal.3"),
                      QStringLiteral("Appearance"),
                      true,
                      {}});
        shown.append({Control::About,
                      QStringLiteral("info.circle"),
                      QStringLiteral("About Vorla AI"),
                      true,
                      {}});
    }
    if (!inWindow)
        shown.append(
            {Control::Close, QStringLiteral("xmark"), QStringLiteral("Close chat"), true, {}});
    return shown;
}

} // namespace VorlaShell::ChatViewRules
