#include "DesktopSession.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>

namespace VorlaTest {

namespace {

// Stands in for the test object, which is never made outside the session.
class OutsideDesktopSession : public QObject {
    Q_OBJECT
public:
    explicit OutsideDesktopSession(QByteArray reason) : m_reason(std::move(reason)) {}

private slots:
    void initTestCase() { QSKIP(m_reason.constData()); }

private:
    QByteArray m_reason;
};

} // namespace

bool inDesktopSession()
{
    return qgetenv("VORLA_DESKTOP_SESSION") == "1";
}

int skipOutsideDesktopSession(char* program)
{
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit();
    OutsideDesktopSession skip(name + " needs the desktop of scripts/desktop-session.sh "
                                      "(VORLA_DESKTOP_SESSION=1): run it through that script");
    // Only the program's name: the test's own arguments name functions this stand-in lacks.
    char* arguments[] = {program};
    (void)QTest::qExec(&skip, 1, arguments);
    return skippedOutsideDesktopSession;
}

} // namespace VorlaTest

#include "DesktopSession.moc"
