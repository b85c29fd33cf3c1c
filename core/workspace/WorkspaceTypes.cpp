#include "workspace/WorkspaceTypes.h"

#include "api/StagingAPI.h"

namespace VorlaCore {

Decoded<CatalogEntry> CatalogEntry::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CatalogEntry entry{r.required<QString>(u"app"),
                       r.required<QString>(u"name"),
                       r.required<QString>(u"description"),
                       r.optional<QString>(u"logoUrl"),
                       r.optional<QStringList>(u"categories"),
                       r.required<QStringList>(u"methods")};
    return r.finish(std::move(entry));
}

Decoded<AppCatalog> AppCatalog::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppCatalog catalog{r.required<QList<CatalogEntry>>(u"items"),
                       r.optional<QString>(u"nextCursor")};
    return r.finish(std::move(catalog));
}

Decoded<AppAccount::Identity> AppAccount::Identity::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Identity identity{r.optional<QString>(u"displayName"), r.optional<QString>(u"subject")};
    return r.finish(std::move(identity));
}

Decoded<AppAccount> AppAccount::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppAccount account{r.required<QString>(u"id"),    r.required<QString>(u"app"),
                       r.required<QString>(u"label"), r.required<Identity>(u"identity"),
                       r.required<QString>(u"state"), r.optional<QString>(u"currentRequestId")};
    return r.finish(std::move(account));
}

bool AppAccount::isConnectedAccount() const
{
    return state == QLatin1StringView("connected");
}

QString AppAccount::displayTitle() const
{
    if (!label.isEmpty())
        return label;
    if (identity.displayName)
        return *identity.displayName;
    if (identity.subject)
        return *identity.subject;
    return app;
}

std::optional<QString> AppAccount::identityText() const
{
    return identity.displayName ? identity.displayName : identity.subject;
}

Decoded<AppAccounts> AppAccounts::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AppAccounts accounts{r.required<QList<AppAccount>>(u"items")};
    return r.finish(std::move(accounts));
}

Decoded<WorkspaceFile> WorkspaceFile::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceFile file{r.required<QString>(u"id"),        r.required<QString>(u"name"),
                       r.required<QString>(u"path"),      r.optional<QString>(u"parentId"),
                       r.required<QString>(u"kind"),      r.required<qint64>(u"size"),
                       r.required<QString>(u"modifiedAt")};
    return r.finish(std::move(file));
}

bool WorkspaceFile::isImage() const
{
    const QString lastComponent = name.section(u'/', -1);
    const qsizetype dot = lastComponent.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    static const QStringList imageExtensions{QStringLiteral("png"),  QStringLiteral("jpg"),
                                             QStringLiteral("jpeg"), QStringLiteral("gif"),
                                             QStringLiteral("webp"), QStringLiteral("avif"),
                                             QStringLiteral("heic")};
    return imageExtensions.contains(lastComponent.mid(dot + 1).toLower());
}

Decoded<WorkspaceFiles> WorkspaceFiles::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceFiles files{r.required<QString>(u"rootId"),
                         r.required<QList<WorkspaceFile>>(u"entries"),
                         r.optional<QString>(u"nextCursor")};
    return r.finish(std::move(files));
}

using Preview = WorkspaceFilePreview::Preview;

Decoded<Preview::Block> Preview::Block::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Block block{r.required<QString>(u"type"), r.required<QString>(u"text")};
    return r.finish(std::move(block));
}

Decoded<Preview::Page> Preview::Page::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Page page{r.required<QString>(u"title"), r.required<QStringList>(u"lines")};
    return r.finish(std::move(page));
}

Decoded<Preview::Sheet> Preview::Sheet::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Sheet sheet{r.required<QString>(u"name"), r.required<QList<QStringList>>(u"rows")};
    return r.finish(std::move(sheet));
}

Decoded<Preview> Preview::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Preview preview{r.required<QString>(u"kind"),        r.optional<QString>(u"content"),
                    r.optional<bool>(u"markdown"),       r.optional<QString>(u"message"),
                    r.optional<QList<Block>>(u"blocks"), r.optional<QList<Page>>(u"pages"),
                    r.optional<QList<Sheet>>(u"sheets")};
    return r.finish(std::move(preview));
}

Decoded<WorkspaceFilePreview> WorkspaceFilePreview::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkspaceFilePreview file{
        r.required<QString>(u"id"),         r.required<QString>(u"name"),
        r.optional<QString>(u"parentId"),   r.required<QString>(u"revision"),
        r.required<QString>(u"mimeType"),   r.required<qint64>(u"size"),
        r.required<QString>(u"modifiedAt"), r.optional<QString>(u"sourceMessageId"),
        r.required<Preview>(u"preview")};
    return r.finish(std::move(file));
}

Decoded<ChatAttachmentPreview> ChatAttachmentPreview::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ChatAttachmentPreview attachment{r.required<QString>(u"mimeType"), r.required<qint64>(u"size"),
                                     r.required<Preview>(u"preview")};
    return r.finish(std::move(attachment));
}

bool WorkspaceLimits::isValidFileName(const QString& name)
{
    if (name.isEmpty())
        return false;
    if (name.toUtf8().size() > 255)
        return false;
    if (name == QLatin1StringView(".") || name == QLatin1StringView("..") ||
        name == QLatin1StringView(".turn-scratch"))
        return false;
    if (name.contains(u'/') || name.contains(u'\\'))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
}

APIPath assistantFilesPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/assistant-files");
}

} // namespace VorlaCore
