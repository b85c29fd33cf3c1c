#pragma once

#include <QByteArrayView>
#include <QString>

#include <QtGlobal>

#include <expected>

namespace VorlaShell {

// A downloaded package's bytes copied into a sealed memory file (memfd): once sealed, neither
// this program nor any other can change them. The bytes that are checked are then the bytes
// written out for the installer, however the file they came from changes meanwhile.
class SealedPackage {
public:
    // Why a file was not copied: it is not the measured file (not a regular file, another
    // length, or one that changed while it was read), or it could not be read or copied at
    // all. The detail is for the log.
    struct CopyError {
        enum class Kind { NotTheFile, Unreadable } kind;
        QString detail;
    };

    // Copies the file at `path` when it is a regular file of exactly `length` bytes (never 0).
    // Opening it never waits, whatever the path holds (a FIFO, a device).
    static std::expected<SealedPackage, CopyError> copy(const QString& path, quint64 length);

    SealedPackage(SealedPackage&& other) noexcept;
    SealedPackage& operator=(SealedPackage&& other) noexcept;
    SealedPackage(const SealedPackage&) = delete;
    SealedPackage& operator=(const SealedPackage&) = delete;
    ~SealedPackage();

    QByteArrayView bytes() const;
    // The path under which this program and the programs it starts (dpkg-deb) read the sealed
    // bytes: /proc/<pid>/fd/<n>.
    QString path() const;

    // Writes the bytes to a new file only the member can read, in `folder`, named after
    // `pattern` (its "XXXXXX" made unique), and reads the file back. Its path, or why not.
    std::expected<QString, QString> writeTo(const QString& folder, const QString& pattern) const;
    // Whether the file at `path` holds exactly these bytes.
    bool matches(const QString& path) const;

private:
    SealedPackage(int descriptor, const uchar* mapped, qsizetype size);
    void release();

    int m_descriptor = -1;
    const uchar* m_mapped = nullptr;
    qsizetype m_size = 0;
};

} // namespace VorlaShell
