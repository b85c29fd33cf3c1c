#include "ChatViewState.h"

#include "WebChatState.h"

#include "appearance/AppearanceKey.h"
#include "model/Assign.h"
#include "model/NotchModel.h"

#include "config/Settings.h"
#include "session/StagingSession.h"

#include <QVariantMap>

namespace VorlaShell {

using namespace ChatViewRules;

ChatViewState::ChatViewState(QObject* parent) : QObject(parent)
{
    connect(this, &ChatViewState::sourcesChanged, this, &ChatViewState::changed);
}

QObject* ChatViewState::model() const
{
    return m_model;
}
QObject* ChatViewState::webChat() const
{
    return m_webChat;
}
QObject* ChatViewState::settings() const
{
    return m_settings;
}

NotchModel* ChatViewState::notchModel() const
{
    return qobject_cast<NotchModel*>(m_model);
}
WebChatState* ChatViewState::chat() const
{
    return qobject_cast<WebChatState*>(m_webChat);
}

void ChatViewState::setModel(QObject* model)
{
    if (!assign(m_model, QPointer(model)))
        return;
    connectSources();
    emit sourcesChanged();
}

void ChatViewState::setWebChat(QObject* webChat)
{
    if (!assign(m_webChat, QPointer(webChat)))
        return;
    connectSources();
    emit sourcesChanged();
}

void ChatViewState::setSettings(QObject* settings)
{
    if (!assign(m_settings, QPointer(qobject_cast<VorlaCore::Settings*>(settings))))
        return;
    m_appearance = m_settings ? std::make_unique<AppearanceSettings>(*m_settings) : nullptr;
    connectSources();
    emit sourcesChanged();
}

void ChatViewState::setInWindow(bool inWindow)
{
    if (assign(m_inWindow, inWindow))
        emit sourcesChanged();
}

void ChatViewState::connectSources()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    const auto follow = [this](const auto* source, auto signal) {
        m_connections.append(connect(source, signal, this, &ChatViewState::changed));
    };
    if (NotchModel* model = notchModel()) {
        follow(model, &NotchModel::presentationChanged);
        follow(model, &NotchModel::errorChanged);
        follow(model, &NotchModel::pendingUpdateChanged);
        follow(model, &NotchModel::chatSizeChanged);
        const RorUdad::StagingSession* session = &model->session();
        follow(session, &RorUdad::StagingSession::stateChanged);
        follow(session, &RorUdad::StagingSession::conversationChanged);
        follow(session, &RorUdad::StagingSession::errorChanged);
        follow(session, &RorUdad::StagingSession::needsAssistantChanged);
        follow(session, &RorUdad::StagingSession::needsCompanySignInChanged);
    }
    if (WebChatState* web = chat()) {
        follow(web, &WebChatState::webViewChanged);
        follow(web, &WebChatState::loadingChanged);
        follow(web, &WebChatState::errorChanged);
        follow(web, &WebChatState::pathChanged);
        follow(web, &WebChatState::browserAvailableChanged);
    }
    if (m_settings) {
        m_connections.append(
            connect(m_settings, &VorlaCore::Settings::changed, this, [this](const QString& key) {
                if (key == AppearanceKey::background || key == AppearanceKey::glass)
                    emit changed();
            }));
    }
}

Inputs ChatViewState::inputs() const
{
    Inputs in;
    if (const NotchModel* model = notchModel()) {
        in.presentation = model->presentation();
        in.chatSize = model->chatSize();
        in.modelError = model->error();
        in.pendingUpdate = model->pendingUpdate();
        const RorUdad::StagingSession& session = model->session();
        in.state = session.state();
        in.hasConversation = session.conversation() != nullptr;
        in.needsAssistant = session.needsAssistant();
        in.needsCompanySignIn = session.needsCompanySignIn();
        in.sessionError = session.error();
    }
    if (const WebChatState* web = chat()) {
        in.hasWebView = web->webView() != nullptr;
        in.loading = web->loading();
        in.webError = web->error();
        in.atAgentHome = web->isAtAgentHome();
        in.browserAvailable = web->browserAvailable();
    }
    return in;
}

QString ChatViewState::errorMessage() const
{
    const std::optional<ErrorRow> row = errorRow(inputs());
    return row ? row->message : QString();
}

bool ChatViewState::errorRetry() const
{
    const std::optional<ErrorRow> row = errorRow(inputs());
    return row && row->retry;
}

QQuickItem* ChatViewState::webView() const
{
    const WebChatState* web = chat();
    return web ? web->webView() : nullptr;
}

QList<ControlView> ChatViewState::controls() const
{
    return ChatViewRules::controls(inputs(), m_inWindow);
}

QVariantList ChatViewState::controlList() const
{
    QVariantList list;
    for (const ControlView& view : controls()) {
        list.append(QVariantMap{{QStringLiteral("control"), int(view.control)},
                                {QStringLiteral("symbol"), view.symbol},
                                {QStringLiteral("label"), view.label},
                                {QStringLiteral("enabled"), view.enabled},
                                {QStringLiteral("value"), view.value}});
    }
    return list;
}

void ChatViewState::clickBrand()
{
    WebChatState* web = chat();
    if (web && brandClickOpensChat(inputs()))
        web->open(false);
}

void ChatViewState::backToChat()
{
    if (WebChatState* web = chat())
        web->open(false);
}

void ChatViewState::retry()
{
    if (WebChatState* web = chat())
        web->reload();
}

void ChatViewState::closeError()
{
    if (NotchModel* model = notchModel())
        model->setError(std::nullopt);
}

void ChatViewState::viewAttached()
{
    NotchModel* model = notchModel();
    if (model && model->presentation() == surfacePresentation(m_inWindow) && model->panelRequests())
        model->panelRequests()->focusComposer();
}

void ChatViewState::tryAgain()
{
    if (NotchModel* model = notchModel())
        model->session().open();
}

void ChatViewState::useDifferentAccount()
{
    if (NotchModel* model = notchModel())
        model->signOut();
}

void ChatViewState::trigger(int control)
{
    const QList<ControlView> shown = controls();
    const auto found = std::find_if(shown.begin(), shown.end(), [control](const ControlView& v) {
        return int(v.control) == control;
    });
    if (found == shown.end() || !found->enabled)
        return;
    NotchModel* model = notchModel();
    WebChatState* web = chat();
    switch (found->control) {
    case Control::Search:
        if (web)
            web->openControl(WebChatState::Control::Search);
        break;
    case Control::Browser:
        if (web)
            web->openControl(WebChatState::Control::Browser);
        break;
    case Control::Size:
        if (model)
            model->setChatSize(NotchGeometry::next(model->chatSize()));
        break;
    case Control::Appearance:
        break;
    case Control::About:
        if (model && model->panelRequests())
            model->panelRequests()->showAbout();
        break;
    case Control::Close:
        if (model)
            model->closeChat();
        break;
    }
}

} // namespace VorlaShell
