#include "updates/SealedPackage.h"

#include "io/FileDescriptor.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VorlaShell {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1StringView(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

qsizetype readSome(int fd, char* into, qsizetype size)
{
    ssize_t got = 0;
    do {
        got = ::read(fd, into, std::size_t(size));
    } while (got < 0 && errno == EINTR);
    return qsizetype(got);
}

bool writeAll(int fd, const char* from, qsizetype size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, from, std::size_t(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        size -= put;
    }
    return true;
}

} // namespace

std::expected<SealedPackage, SealedPackage::CopyError> SealedPackage::copy(const QString& path,
                                                                           quint64 length)
{
    using Kind = CopyError::Kind;
    const auto unreadable = [](const char* what) {
        return std::unexpected(CopyError{Kind::Unreadable, systemError(what)});
    };
    const auto notTheFile = [](const QString& detail) {
        return std::unexpected(CopyError{Kind::NotTheFile, detail});
    };
    if (length == 0 || length > quint64(std::numeric_limits<qsizetype>::max()))
        return std::unexpected(CopyError{Kind::Unreadable, QStringLiteral("no length to copy")});
    // Without waiting: a FIFO put in the file's place would block the open until a writer came.
    const VorlaCore::FileDescriptor source(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!source.valid())
        return unreadable("open");
    struct stat status {};
    if (::fstat(source.get(), &status) != 0)
        return unreadable("stat");
    if (!S_ISREG(status.st_mode))
        return notTheFile(QStringLiteral("it is not a regular file"));
    if (quint64(status.st_size) != length)
        return notTheFile(QStringLiteral("the file has %1 bytes, the feed says %2")
                              .arg(qint64(status.st_size))
                              .arg(length));

    VorlaCore::FileDescriptor sealed(
        ::memfd_create("vorla-ai-update", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!sealed.valid())
        return unreadable("memfd_create");
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    quint64 copied = 0;
    for (;;) {
        const qsizetype got = readSome(source.get(), chunk.data(), chunk.size());
        if (got < 0)
            return unreadable("read");
        if (got == 0)
            break;
        copied += quint64(got);
        // A file that grows while it is read is not the file that was measured.
        if (copied > length)
            return notTheFile(QStringLiteral("the file grew while it was read"));
        if (!writeAll(sealed.get(), chunk.constData(), got))
            return unreadable("write");
    }
    if (copied != length)
        return notTheFile(QStringLiteral("the file shrank while it was read"));
    if (::fcntl(sealed.get(), F_ADD_SEALS,
                F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return unreadable("seal");
    void* mapped = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, sealed.get(), 0);
    if (mapped == MAP_FAILED)
        return unreadable("mmap");
    return SealedPackage(sealed.release(), static_cast<const uchar*>(mapped), qsizetype(length));
}

SealedPackage::SealedPackage(int descriptor, const uchar* mapped, qsizetype size)
    : m_descriptor(descriptor), m_mapped(mapped), m_size(size)
{
}

SealedPackage::SealedPackage(SealedPackage&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_mapped(std::exchange(other.m_mapped, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SealedPackage& SealedPackage::operator=(SealedPackage&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_mapped = std::exchange(other.m_mapped, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SealedPackage::~SealedPackage()
{
    release();
}

void SealedPackage::release()
{
    if (m_mapped)
        ::munmap(const_cast<uchar*>(m_mapped), std::size_t(m_size));
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_mapped = nullptr;
    m_descriptor = -1;
    m_size = 0;
}

QByteArrayView SealedPackage::bytes() const
{
    return QByteArrayView(m_mapped, m_size);
}

QString SealedPackage::path() const
{
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_descriptor);
}

std::expected<QString, QString> SealedPackage::writeTo(const QString& folder,
                                                       const QString& pattern) const
{
    QTemporaryFile file(folder + u'/' + pattern);
    file.setAutoRemove(false);
    if (!file.open())
        return std::unexpected(file.errorString());
    const QString path = file.fileName();
    const bool written = file.write(bytes().data(), m_size) == m_size && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(path);
        return std::unexpected(error);
    }
    if (!matches(path)) {
        QFile::remove(path);
        return std::unexpected(QStringLiteral("the copy changed as it was written"));
    }
    return path;
}

bool SealedPackage::matches(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != m_size)
        return false;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    qsizetype at = 0;
    while (at < m_size) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got <= 0 || at + got > m_size ||
            std::memcmp(chunk.constData(), m_mapped + at, std::size_t(got)) != 0)
            return false;
        at += qsizetype(got);
    }
    // Nothing after the end.
    char extra = 0;
    return file.read(&extra, 1) == 0;
}

} // namespace VorlaShell
