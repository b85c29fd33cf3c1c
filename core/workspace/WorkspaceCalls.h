#pragma once

#include "account/CustomerError.h"
#include "api/APIClient.h"
#include "time/Clock.h"
#include "workspace/WorkspaceTypes.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The app-catalog, app-account and workspace-file requests of one agent, and the retry that
// rides out a brief "files unavailable" spell. Every id goes out as one path segment.
namespace VorlaCore {

// A file's raw bytes with its entity tag, every '"' removed; none without an "ETag" header.
struct FileContent {
    QByteArray bytes;
    std::optional<QString> entityTag;

    bool operator==(const FileContent&) const = default;
};

inline const QString uploadRefusedMessage =
    QStringLiteral("Choose a file of 10 MiB or less with a valid filename.");

// GET ".../app-connections/apps?query=…[&cursor=…]": "query" always, even empty.
[[nodiscard]] RequestHandle listCatalog(APIClient& client, const QUuid& agent, const QString& query,
                                        const std::optional<QString>& cursor,
                                        APIClient::ResultCallback<AppCatalog> done);
// GET ".../app-connections/accounts", no query.
[[nodiscard]] RequestHandle listAccounts(APIClient& client, const QUuid& agent,
                                         APIClient::ResultCallback<AppAccounts> done);
// GET ".../assistant-files?limit=…&cursor=…&query=…": "cursor" always, empty without one.
[[nodiscard]] RequestHandle listFiles(APIClient& client, const QUuid& agent,
                                      const std::optional<QString>& cursor, const QString& query,
                                      qint64 limit, APIClient::ResultCallback<WorkspaceFiles> done);
// GET ".../assistant-files/<file>/preview".
[[nodiscard]] RequestHandle filePreview(APIClient& client, const QUuid& agent,
                                        const QString& fileId,
                                        APIClient::ResultCallback<WorkspaceFilePreview> done);
// GET ".../assistant-files/media/<media>/preview?name=…".
[[nodiscard]] RequestHandle mediaPreview(APIClient& client, const QUuid& agent,
                                         const QString& mediaId, const QString& name,
                                         APIClient::ResultCallback<ChatAttachmentPreview> done);
// GET ".../assistant-files/<file>/content": the body as it came, never decoded.
[[nodiscard]] RequestHandle fileContent(APIClient& client, const QUuid& agent,
                                        const QString& fileId,
                                        APIClient::ResultCallback<FileContent> done);
// POST ".../assistant-files/uploads?name=…[&parentId=…]" with the bytes as an
// "application/octet-stream" body. A file over WorkspaceLimits::maxUploadBytes or with an
// invalid name fails at once with uploadRefusedMessage, and nothing is sent.
[[nodiscard]] RequestHandle uploadFile(APIClient& client, const QUuid& agent,
                                       const QByteArray& bytes, const QString& name,
                                       const std::optional<QString>& parentId,
                                       APIClient::ResultCallback<WorkspaceFile> done);

// One attempt of a retried operation: starts it, and owns it through the handle.
template <typename T>
using FileOperation = std::function<RequestHandle(APIClient::ResultCallback<T>)>;

// Whether the service said the assistant's files are unavailable for now.
bool isFilesUnavailable(const ServiceError& error);

namespace detail {
struct FileRetryRun {
    virtual ~FileRetryRun() = default;
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
};
} // namespace detail

// Owns a withFileRetry run. Destroying or reassigning it, or abort(), ends the wait or the
// attempt under way; the callback is then never called.
class FileRetryHandle {
public:
    FileRetryHandle() = default;
    explicit FileRetryHandle(std::shared_ptr<detail::FileRetryRun> run) : m_run(std::move(run)) {}
    FileRetryHandle(FileRetryHandle&&) noexcept = default;
    FileRetryHandle& operator=(FileRetryHandle&& other) noexcept
    {
        if (this != &other) {
            abort();
            m_run = std::move(other.m_run);
        }
        return *this;
    }
    FileRetryHandle(const FileRetryHandle&) = delete;
    FileRetryHandle& operator=(const FileRetryHandle&) = delete;
    ~FileRetryHandle() { abort(); }

    void abort()
    {
        if (auto run = std::exchange(m_run, nullptr))
            run->cancel();
    }
    bool isRunning() const { return m_run && m_run->isRunning(); }

private:
    std::shared_ptr<detail::FileRetryRun> m_run;
};

// The waits before the second to fifth attempts; the fifth result is final.
inline constexpr std::array<std::chrono::seconds, 4> fileRetryDelays{
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
    std::chrono::seconds(8)};

namespace detail {

template <typename T>
class FileRetry final : public FileRetryRun {
public:
    FileRetry(Clock& clock, FileOperation<T> operation, APIClient::ResultCallback<T> done)
        : m_clock(clock), m_operation(std::move(operation)), m_done(std::move(done))
    {
    }

    void cancel() override
    {
        m_done = nullptr;
        m_wait.cancel();
        m_attempt.abort();
    }
    bool isRunning() const override { return static_cast<bool>(m_done); }

    // Takes the run by owner, so that an attempt answering at once cannot end its life
    // before the attempt's handle is stored.
    static void attempt(const std::shared_ptr<FileRetry>& run)
    {
        ++run->m_attempts;
        std::weak_ptr<FileRetry> weak = run;
        RequestHandle handle = run->m_operation([weak](ServiceResult<T> result) {
            if (auto self = weak.lock())
                self->answered(weak, std::move(result));
        });
        if (run->m_done)
            run->m_attempt = std::move(handle);
    }

private:
    void answered(const std::weak_ptr<FileRetry>& weak, ServiceResult<T> result)
    {
        if (!m_done)
            return;
        if (!result && m_attempts <= int(fileRetryDelays.size()) &&
            isFilesUnavailable(result.error())) {
            m_wait = m_clock.schedule(fileRetryDelays[std::size_t(m_attempts - 1)], [weak] {
                if (auto run = weak.lock(); run && run->m_done)
                    attempt(run);
            });
            return;
        }
        auto done = std::exchange(m_done, nullptr);
        done(std::move(result));
    }

    Clock& m_clock;
    FileOperation<T> m_operation;
    APIClient::ResultCallback<T> m_done;
    RequestHandle m_attempt;
    TimerHandle m_wait;
    int m_attempts = 0;
};

} // namespace detail

// Runs `operation`, and again after waits of 1, 2, 4 and 8 s on `clock` for as long as it
// fails with the files-unavailable error, five attempts at most. Any other result ends the
// run at once; the fifth attempt's result is final whatever it is.
template <typename T>
[[nodiscard]] FileRetryHandle withFileRetry(Clock& clock, FileOperation<T> operation,
                                            APIClient::ResultCallback<T> done)
{
    auto run = std::make_shared<detail::FileRetry<T>>(clock, std::move(operation), std::move(done));
    detail::FileRetry<T>::attempt(run);
    return FileRetryHandle(std::move(run));
}

} // namespace VorlaCore
