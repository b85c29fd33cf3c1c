#include "platform/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace VorlaShell {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

QString PortalRequest::senderPart(const QDBusConnection& bus)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    return sender.replace(u'.', u'_');
}

std::optional<QVariantMap> PortalRequest::mapOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return value.toMap();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"a{sv}")
        return std::nullopt;
    return qdbus_cast<QVariantMap>(argument);
}

QString PortalRequest::newToken()
{
    static quint32 counter = 0;
    return QStringLiteral("vorla%1_%2")
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

PortalRequest::PortalRequest(const QDBusConnection& bus, QObject* owner, Done done)
    : QObject(owner), m_bus(bus), m_done(std::move(done))
{
}

void PortalRequest::send(const QDBusConnection& bus, QDBusMessage call, const QString& token,
                         VorlaCore::Clock& clock, QObject* owner, Done done)
{
    auto* request = new PortalRequest(bus, owner, std::move(done));
    request->listen(desktopPath + QStringLiteral("/request/") + senderPart(bus) + u'/' + token);
    request->m_limit = clock.schedule(responseLimit, [request] { request->timeOut(); });
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request,
            [request](QDBusPendingCallWatcher* self) {
                self->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *self;
                if (reply.isError()) {
                    request->finish({.response = 2, .results = {}, .error = reply.error().name()});
                    return;
                }
                if (!request->m_finished && reply.value().path() != request->m_path)
                    request->listen(reply.value().path());
            });
}

void PortalRequest::listen(const QString& path)
{
    if (!m_path.isEmpty())
        m_bus.disconnect(service, m_path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(response(QDBusMessage)));
    m_path = path;
    m_bus.connect(service, m_path, requestInterface, QStringLiteral("Response"), this,
                  SLOT(response(QDBusMessage)));
}

void PortalRequest::response(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    const auto results = arguments.size() == 2 ? mapOf(arguments[1]) : std::nullopt;
    if (!results || arguments[0].metaType() != QMetaType::fromType<uint>()) {
        finish(
            {.response = 2, .results = {}, .error = QStringLiteral("a response of another shape")});
        return;
    }
    finish({.response = arguments[0].toUInt(), .results = *results, .error = {}});
}

void PortalRequest::timeOut()
{
    if (m_finished || !m_done)
        return;
    // A copy: the answer may still come, and is reported then.
    const Done done = m_done;
    done(
        {.response = 2,
         .results = {},
         .error = QStringLiteral("no answer within %1 s")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(responseLimit).count()),
         .timedOut = true});
}

void PortalRequest::finish(const Answer& answer)
{
    if (m_finished)
        return;
    m_finished = true;
    m_limit.cancel();
    m_bus.disconnect(service, m_path, requestInterface, QStringLiteral("Response"), this,
                     SLOT(response(QDBusMessage)));
    deleteLater();
    if (auto done = std::move(m_done))
        done(answer);
}

} // namespace VorlaShell
