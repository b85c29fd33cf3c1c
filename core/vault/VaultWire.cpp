#include "vault/VaultWire.h"

#include "api/StagingAPI.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace VorlaCore {

const QString VaultWire::partType = QStringLiteral("vault_request");

const QList<VaultField>& allVaultFields()
{
    static const QList<VaultField> all = [] {
        QList<VaultField> list;
        for (const auto& entry : RawValues<VaultField>::table)
            list.append(entry.first);
        return list;
    }();
    return all;
}

QString label(VaultField field)
{
    switch (field) {
    case VaultField::Username:
        return QStringLiteral("Username or email");
    case VaultField::Password:
        return QStringLiteral("Password");
    case VaultField::FullName:
        return QStringLiteral("Full name");
    case VaultField::Email:
        return QStringLiteral("Email");
    case VaultField::Phone:
        return QStringLiteral("Phone");
    case VaultField::Company:
        return QStringLiteral("Company");
    case VaultField::AddressLine1:
        return QStringLiteral("Address");
    case VaultField::AddressLine2:
        return QStringLiteral("Address line 2");
    case VaultField::City:
        return QStringLiteral("City");
    case VaultField::Region:
        return QStringLiteral("State or region");
    case VaultField::PostalCode:
        return QStringLiteral("Postal code");
    case VaultField::Country:
        return QStringLiteral("Country");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<VaultField>& fields(VaultKind kind)
{
    static const QList<VaultField> login{VaultField::Username, VaultField::Password};
    static const QList<VaultField> identity = allVaultFields().sliced(2);
    return kind == VaultKind::Login ? login : identity;
}

Decoded<VaultItem> VaultItem::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    VaultItem item{
        .id = r.required<QUuid>(u"id"),
        .kind = r.required<VaultKind>(u"kind"),
        .label = r.required<QString>(u"label"),
        .fields = r.required<QList<VaultField>>(u"fields"),
        .allowedOrigins = r.required<QList<QString>>(u"allowedOrigins"),
        .revision = r.required<qint64>(u"revision"),
    };
    return r.finish(std::move(item));
}

Decoded<VaultRequest> VaultRequest::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    VaultRequest request{
        .id = r.required<QUuid>(u"id"),
        .kind = r.required<VaultKind>(u"kind"),
        .mode = r.required<Mode>(u"mode"),
        .itemId = r.optional<QUuid>(u"itemId"),
        .expectedRevision = r.optional<qint64>(u"expectedRevision"),
        .fields = r.required<QList<VaultField>>(u"fields"),
        .origin = r.required<QString>(u"origin"),
        .reason = r.required<QString>(u"reason"),
        .status = r.required<Status>(u"status"),
        .revision = r.required<qint64>(u"revision"),
        .result = r.optional<VaultItem>(u"result"),
    };
    return r.finish(std::move(request));
}

QString VaultRequest::originHost() const
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid())
        return origin;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return origin;
    // An IPv6 address keeps its brackets, or its port would read as part of it.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (url.port() >= 0)
        host += u':' + QString::number(url.port());
    return host;
}

bool VaultRequest::requiresField(VaultField field) const
{
    return kind == VaultKind::Login || fields.contains(field);
}

QString vaultRequestTitle(const VaultRequest& request)
{
    const QString title = (request.kind == VaultKind::Identity ? QStringLiteral("Your details for ")
                                                               : QStringLiteral("Sign-in for ")) +
                          request.originHost();
    if (request.mode == VaultRequest::Mode::Collect)
        return title;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, title);
    const qsizetype first = clusters.toNextBoundary();
    return QStringLiteral("Update ") + title.first(first).toLower() + title.sliced(first);
}

APIPath vaultBasePath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/vault");
}

QString strippingVaultLink(const QString& text, const QString& requestId)
{
    const QString marker = QStringLiteral("/vault/requests/") + requestId;
    QStringList kept;
    for (const QString& line : text.split(u'\n')) {
        if (!line.contains(marker, Qt::CaseSensitive))
            kept.append(line);
    }
    // QString::trimmed drops exactly the Unicode white space and line breaks.
    return kept.join(u'\n').trimmed();
}

} // namespace VorlaCore
