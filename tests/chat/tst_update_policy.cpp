/*
 * Checks the update decision as a truth table over three flags. The data function supplies each
 * combination with its expected action, and the test function runs once per row, fetching the
 * columns by name and passing them on in the order they were added.
 */
#include "update/UpdatePolicy.h"

#include <QTest>

using namespace RorUdad;
using Action = UpdatePolicy::Action;

class TestUpdatePolicy : public QObject {
    Q_OBJECT
private slots:
    void action_data()
    {
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<Action>("expected");
        // Every combination of the three flags.
        QTest::newRow("asked, critical, downloaded") << true << true << true << Action::Show;
        QTest::newRow("asked, critical") << true << true << false << Action::Show;
        QTest::newRow("asked, downloaded") << true << false << true << Action::Show;
        QTest::newRow("asked") << true << false << false << Action::Show;
        // Critical alone is enough to show the update without the user asking, so whether it is
        // already downloaded changes the answer only when both other flags are false.
        QTest::newRow("critical, downloaded") << false << true << true << Action::Show;
        QTest::newRow("critical") << false << true << false << Action::Show;
        QTest::newRow("downloaded") << false << false << true << Action::InstallOnQuit;
        QTest::newRow("background check") << false << false << false << Action::DownloadQuietly;
    }

    void action()
    {
        QFETCH(bool, userInitiated);
        QFETCH(bool, critical);
        QFETCH(bool, downloaded);
        QFETCH(Action, expected);
        QCOMPARE(UpdatePolicy::action(userInitiated, critical, downloaded), expected);
    }
};

QTEST_GUILESS_MAIN(TestUpdatePolicy)
#include "tst_update_policy.moc"
