#include "workspace/WorkspaceCalls.h"

#include "workspace/AppConnection.h"

namespace VorlaCore {

RequestHandle listCatalog(APIClient& client, const QUuid& agent, const QString& query,
                          const std::optional<QString>& cursor,
                          APIClient::ResultCallback<AppCatalog> done)
{
    QueryItems items{{QStringLiteral("query"), query}};
    if (cursor)
        items.append({QStringLiteral("cursor"), *cursor});
    return client.get<AppCatalog>(
        {.path = appConnectionsPath(agent).appending(u"/apps"), .query = std::move(items)},
        std::move(done));
}

RequestHandle listAccounts(APIClient& client, const QUuid& agent,
                           APIClient::ResultCallback<AppAccounts> done)
{
    return client.get<AppAccounts>({.path = appConnectionsPath(agent).appending(u"/accounts")},
                                   std::move(done));
}

RequestHandle listFiles(APIClient& client, const QUuid& agent, const std::optional<QString>& cursor,
                        const QString& query, qint64 limit,
                        APIClient::ResultCallback<WorkspaceFiles> done)
{
    return client.get<WorkspaceFiles>(
        {.path = assistantFilesPath(agent),
         .query = {{QStringLiteral("limit"), QString::number(limit)},
                   {QStringLiteral("cursor"), cursor.value_or(QString())},
                   {QStringLiteral("query"), query}}},
        std::move(done));
}

RequestHandle filePreview(APIClient& client, const QUuid& agent, const QString& fileId,
                          APIClient::ResultCallback<WorkspaceFilePreview> done)
{
    return client.get<WorkspaceFilePreview>(
        {.path = assistantFilesPath(agent), .segments = {fileId, QStringLiteral("preview")}},
        std::move(done));
}

RequestHandle mediaPreview(APIClient& client, const QUuid& agent, const QString& mediaId,
                           const QString& name,
                           APIClient::ResultCallback<ChatAttachmentPreview> done)
{
    return client.get<ChatAttachmentPreview>(
        {.path = assistantFilesPath(agent),
         .segments = {QStringLiteral("media"), mediaId, QStringLiteral("preview")},
         .query = {{QStringLiteral("name"), name}}},
        std::move(done));
}

namespace {

// The "ETag" header, matched in any case, told apart from an empty one.
std::optional<QString> entityTag(const Response& response)
{
    for (const auto& [name, value] : response.headers) {
        if (name.compare("etag", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value).remove(u'"');
    }
    return std::nullopt;
}

} // namespace

RequestHandle fileContent(APIClient& client, const QUuid& agent, const QString& fileId,
                          APIClient::ResultCallback<FileContent> done)
{
    return client.perform(
        {.path = assistantFilesPath(agent), .segments = {fileId, QStringLiteral("content")}},
        [done = std::move(done)](ServiceResult<Response> response) {
            if (!response)
                return done(std::unexpected(std::move(response.error())));
            done(FileContent{std::move(response->body), entityTag(*response)});
        });
}

RequestHandle uploadFile(APIClient& client, const QUuid& agent, const QByteArray& bytes,
                         const QString& name, const std::optional<QString>& parentId,
                         APIClient::ResultCallback<WorkspaceFile> done)
{
    if (bytes.size() > WorkspaceLimits::maxUploadBytes || !WorkspaceLimits::isValidFileName(name)) {
        done(std::unexpected(APIError::operation(uploadRefusedMessage)));
        return {};
    }
    QueryItems query{{QStringLiteral("name"), name}};
    if (parentId)
        query.append({QStringLiteral("parentId"), *parentId});
    // The body shares the caller's bytes; nothing copies the file.
    return client.perform({.method = "POST",
                           .path = assistantFilesPath(agent).appending(u"/uploads"),
                           .query = std::move(query),
                           .body = bytes,
                           .headers = {{"Content-Type", "application/octet-stream"}}},
                          [done = std::move(done)](ServiceResult<Response> response) {
                              if (!response)
                                  return done(std::unexpected(std::move(response.error())));
                              Decoded<WorkspaceFile> file =
                                  decodeBody<WorkspaceFile>(response->body);
                              if (!file)
                                  return done(std::unexpected(std::move(file.error())));
                              done(std::move(*file));
                          });
}

bool isFilesUnavailable(const ServiceError& error)
{
    const auto* api = std::get_if<APIError>(&error);
    return api && api->kind() == APIError::Kind::Operation &&
           api->message() == CustomerError::filesUnavailable;
}

} // namespace VorlaCore
