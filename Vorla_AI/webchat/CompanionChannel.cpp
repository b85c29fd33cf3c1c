#include "webchat/CompanionChannel.h"

#include "webchat/CompanionBridge.h"
#include "webchat/NavigationPolicy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlWebChannel>
#include <QWebEngineScript>

#include <optional>

namespace VorlaShell {

namespace {

const QString companionToken = QStringLiteral("__VORLA_APP_ORIGIN__");

std::optional<QString> readText(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // Text that does not survive the round trip was not UTF-8.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The origin as a JSON string literal, quotes included.
QString jsonStringLiteral(const QString& text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QWebEngineScript script(const QString& name, const QString& source,
                        QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(point);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    s.setRunsOnSubFrames(false);
    return s;
}

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

void CompanionChannel::attach(QQuickItem* page, QQmlWebChannel& channel, const QUrl& origin)
{
    m_page = page;
    m_origin = origin;
    m_channel = &channel;
    addScripts();
    auto* bridge = new CompanionBridge(&channel);
    bridge->view = page;
    bridge->onMessage = [this](QQuickItem* from, const QJsonValue& body) {
        handleMessage(from, body);
    };
    channel.registerObject(QStringLiteral("vorlaCompanion"), bridge);
    m_bridge = bridge;
    page->setProperty("webChannel", QVariant::fromValue(&channel));
    page->setProperty("webChannelWorld", uint(QWebEngineScript::ApplicationWorld));
}

void CompanionChannel::detach()
{
    if (m_channel && m_bridge)
        m_channel->deregisterObject(m_bridge);
    m_channel = nullptr;
    m_bridge = nullptr;
    m_page = nullptr;
    // Answers nobody will give: an overlay request learns that nothing was dismissed.
    const auto evaluations = std::exchange(m_evaluations, {});
    for (const auto& done : evaluations)
        done(QVariant());
}

bool CompanionChannel::reachesService() const
{
    return m_page && isTrustedOrigin(m_page->property("url").toUrl(), m_origin);
}

void CompanionChannel::addScripts()
{
    auto* scripts = m_page->property("userScripts").value<QObject*>();
    if (!scripts)
        return;
    const auto insert = [scripts](const QWebEngineScript& s) {
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, s));
    };
    if (const std::optional<QString> channel =
            readText(QStringLiteral(":/qtwebchannel/qwebchannel.js")))
        insert(script(QStringLiteral("qwebchannel"), *channel, QWebEngineScript::DocumentCreation));
    // Without the companion the page still loads; its calls then do nothing.
    std::optional<QString> companion = readText(QStringLiteral(":/WebCompanion.js"));
    if (!companion)
        return;
    companion->replace(companionToken, jsonStringLiteral(m_origin.toString()));
    insert(script(QStringLiteral("WebCompanion"), *companion, QWebEngineScript::DocumentReady));
}

void CompanionChannel::configure(const QJsonObject& settings)
{
    if (!reachesService())
        return;
    const QString text = QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    evaluate("window.vorlaCompanion?.configure(" + text + ")", [](const QVariant&) {});
}

void CompanionChannel::openControl(const QString& control, Answer done)
{
    if (!reachesService())
        return;
    evaluate("window.vorlaCompanion?.openControl('" + control + "')",
             [done = std::move(done)](const QVariant& result) { done(isTrue(result)); });
}

void CompanionChannel::dismissOverlay(Answer done)
{
    if (!reachesService())
        return done(false);
    evaluate(QStringLiteral("window.vorlaCompanion?.dismissOverlay()"),
             [done = std::move(done)](const QVariant& result) { done(isTrue(result)); });
}

void CompanionChannel::evaluate(const QString& code, std::function<void(const QVariant&)> done)
{
    const int token = ++m_nextToken;
    m_evaluations.insert(token, std::move(done));
    const bool called = QMetaObject::invokeMethod(
        m_page, "evaluate", Q_ARG(QVariant, code),
        Q_ARG(QVariant, int(QWebEngineScript::ApplicationWorld)), Q_ARG(QVariant, token));
    if (!called) {
        if (auto pending = m_evaluations.take(token))
            pending(QVariant());
    }
}

void CompanionChannel::evaluated(int token, const QVariant& result)
{
    if (auto done = m_evaluations.take(token))
        done(result);
}

void CompanionChannel::handleMessage(QQuickItem* page, const QJsonValue& body)
{
    // Only the attached page, and only while it shows the service itself: an "about:" or
    // "blob:" document in the same view must not drive the panel.
    if (!page || page != m_page.data() || !reachesService())
        return;
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    if (const QJsonValue available = message.value(u"browserAvailable"); available.isBool()) {
        if (onBrowserAvailable)
            onBrowserAvailable(available.toBool());
    }
    if (!message.contains(u"theme"))
        return;
    const QJsonValue theme = message.value(u"theme");
    if (!theme.isString())
        return;
    if (onTheme)
        onTheme(theme.toString());
}

} // namespace VorlaShell
