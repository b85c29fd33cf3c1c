#include "updates/SealedPackage.h"
#include "updates/UpdatePackage.h"

#include "DebianTestPackage.h"
#include "FifoDeadline.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VorlaShell;
using VorlaTest::DebianTestPackage;

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray text(const QString& error)
{
    return error.toLocal8Bit();
}

QByteArray text(const SealedPackage::CopyError& error)
{
    return error.detail.toLocal8Bit();
}

// The error of a result that failed, for the test's message; nothing when it holds a value.
template <typename Result>
QByteArray failure(const Result& result)
{
    return result ? QByteArray() : text(result.error());
}

int mode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

} // namespace

class TestSealedPackage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_package;

    QString source() const { return m_dir.filePath(QStringLiteral("download.deb")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_package = DebianTestPackage{.payload = 64 * 1024}.build();
        QVERIFY(!m_package.isEmpty());
    }
    void init() { QVERIFY(write(source(), m_package)); }

    // The bytes are the file's as it was copied; whatever happens to the file afterwards, the
    // sealed bytes, what a reader started by the program sees, and the copy written from them
    // stay the checked ones.
    void keepsTheBytesTheFileHadWhenCopied()
    {
        auto sealed = SealedPackage::copy(source(), quint64(m_package.size()));
        QVERIFY2(sealed, failure(sealed).constData());
        QCOMPARE(sealed->bytes().toByteArray(), m_package);

        QVERIFY(write(source(), QByteArray(m_package.size(), 'x')));
        QCOMPARE(sealed->bytes().toByteArray(), m_package);
        QCOMPARE(read(sealed->path()), m_package);
        // dpkg-deb reads the package through the path.
        const auto fields = UpdatePackage::readFields(sealed->path());
        QVERIFY2(fields, failure(fields).constData());
        QCOMPARE(fields->package, u"vorla-ai"_qs);
        QCOMPARE(fields->version, u"2.0.0-20"_qs);

        const auto copy = sealed->writeTo(m_dir.path(), QStringLiteral("vorla-ai-XXXXXX.deb"));
        QVERIFY2(copy, failure(copy).constData());
        QVERIFY(copy->endsWith(u".deb"));
        QVERIFY(*copy != source());
        QCOMPARE(mode(*copy), 0600);
        QCOMPARE(read(*copy), m_package);
        QVERIFY(sealed->matches(*copy));
        QVERIFY(!sealed->matches(source()));
    }

    // Nobody can change the sealed bytes: not through the path, not by truncating, growing or
    // unsealing them.
    void cannotBeChanged()
    {
        auto sealed = SealedPackage::copy(source(), quint64(m_package.size()));
        QVERIFY2(sealed, failure(sealed).constData());
        const QByteArray path = QFile::encodeName(sealed->path());
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY2(fd >= 0, "the sealed file opens for writing, only its bytes refuse to change");
        const int seals = ::fcntl(fd, F_GET_SEALS);
        QCOMPARE(seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
                 F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        errno = 0;
        QCOMPARE(::pwrite(fd, "x", 1, 0), ssize_t(-1));
        QCOMPARE(errno, EPERM);
        QCOMPARE(::ftruncate(fd, 1), -1);
        QCOMPARE(::ftruncate(fd, off_t(m_package.size()) + 1), -1);
        QCOMPARE(::fcntl(fd, F_ADD_SEALS, 0), -1);
        ::close(fd);
        QCOMPARE(sealed->bytes().toByteArray(), m_package);
    }

    // A file that is not the measured one is told from one that cannot be read at all. A FIFO
    // in the file's place is refused at once: opening it never waits for a writer.
    void refusesWhatIsNotTheMeasuredFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("one byte short") << u"package"_qs << qint64(-1) << false;
        QTest::newRow("one byte more") << u"package"_qs << qint64(1) << false;
        QTest::newRow("a FIFO") << u"fifo"_qs << qint64(0) << false;
        QTest::newRow("no length") << u"empty"_qs << qint64(0) << true;
        QTest::newRow("no file") << u"missing"_qs << qint64(0) << true;
    }
    void refusesWhatIsNotTheMeasuredFile()
    {
        QFETCH(QString, file);
        QFETCH(qint64, length);
        QFETCH(bool, unreadable);
        if (file != u"package")
            QVERIFY(QFile::remove(source()));
        if (file == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(source()).constData(), 0600), 0);
        const auto cleanUp = qScopeGuard([this] { QFile::remove(source()); });
        const quint64 expected = file == u"empty" ? 0 : quint64(m_package.size() + length);
        std::optional<std::expected<SealedPackage, SealedPackage::CopyError>> copied;
        QVERIFY(VorlaTest::endsWithoutWaitingOn(
            source(), [&] { copied.emplace(SealedPackage::copy(source(), expected)); }));
        QVERIFY(!*copied);
        QCOMPARE(copied->error().kind == SealedPackage::CopyError::Kind::Unreadable, unreadable);
    }
};

QTEST_GUILESS_MAIN(TestSealedPackage)
#include "tst_sealed_package.moc"
