#include "voice/RecordingsFolder.h"

#include "voice/RecordingFile.h"

#include "io/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcRecordings, "ai.vorla.desktop.voice")

using VorlaCore::FileDescriptor;

// The folder itself, never through a link.
FileDescriptor openFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        errno = ENOENT;
        return FileDescriptor(-1);
    }
    return FileDescriptor(::open(QFile::encodeName(QDir::cleanPath(path)).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool removeIfLeftOver(int folder, const QString& name, std::chrono::seconds untouchedFor)
{
    const QByteArray encoded = QFile::encodeName(name);
    const FileDescriptor file(
        ::openat(folder, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid())
        return false;
    if (untouchedFor.count() > 0 &&
        std::time(nullptr) - status.st_mtim.tv_sec < time_t(untouchedFor.count()))
        return false;
    // A recorder holds its file locked until it has deleted it: a lock we get means nobody
    // writes or converts this one.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still the file we checked under that name.
    struct stat named {};
    if (::fstatat(folder, encoded.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != status.st_dev || named.st_ino != status.st_ino)
        return false;
    return ::unlinkat(folder, encoded.constData(), 0) == 0;
}

} // namespace

QString RecordingsFolder::defaultPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    return QDir(runtime).filePath(name);
}

std::expected<void, int> RecordingsFolder::prepare(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::unexpected(ENOENT);
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    const FileDescriptor folder = openFolder(path);
    if (!folder.valid())
        return std::unexpected(errno);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        return std::unexpected(errno);
    if (status.st_uid != ::geteuid())
        return std::unexpected(EPERM);
    // Closed to others; what the member may do in it stays as it is.
    if ((status.st_mode & 077) != 0 && ::fchmod(folder.get(), status.st_mode & 0700) != 0)
        return std::unexpected(errno);
    return {};
}

int RecordingsFolder::removeLeftovers(const QString& path, std::chrono::seconds untouchedFor)
{
    const FileDescriptor folder = openFolder(path);
    if (!folder.valid())
        return 0;
    int removed = 0;
    const QStringList names =
        QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (RecordingFile::isFileName(name) && removeIfLeftOver(folder.get(), name, untouchedFor))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcRecordings, "removed %d recordings an earlier run left in %s", removed,
               qUtf8Printable(path));
    return removed;
}

} // namespace VorlaShell
