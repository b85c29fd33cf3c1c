/*
 * Checks the order that OrganizationOrder::sorted gives: by name first, with numbers compared by
 * value, then by id, with input order kept for ties. Each row pairs an input list with the
 * expected output, and the single test slot also checks that the input is left unchanged.
 */
#include "account/OrganizationOrder.h"

#include <QTest>

using namespace VorlaCore;
using Organization = Identity::Organization;

Q_DECLARE_METATYPE(QList<Organization>)

class TestOrganizationOrder : public QObject {
    Q_OBJECT
private slots:
    void sorted_data()
    {
        QTest::addColumn<QList<Organization>>("input");
        QTest::addColumn<QList<Organization>>("output");
        // Compared character by character, "Team 10" would come first, because "1" sorts before
        // "9". By value, 9 comes before 10.
        const Organization ten{{}, "a", "Team 10"};
        const Organization nine{{}, "b", "Team 9"};
        QTest::newRow("numbers by value") << QList{ten, nine} << QList{nine, ten};
        QTest::newRow("empty") << QList<Organization>{} << QList<Organization>{};
        QTest::newRow("one") << QList{ten} << QList{ten};

        const Organization idB{{}, "org-b", "Acme"};
        const Organization idA{{}, "org-a", "Acme"};
        QTest::newRow("same name by id") << QList{idB, idA} << QList{idA, idB};
        // Ids compare by code point, not UTF-16 unit: U+FF21 before U+1F600.
        const Organization astral{{}, QStringLiteral("\U0001F600"), "Acme"};
        // In UTF-16 U+1F600 starts with the unit D83D, which is below FF21, so comparing units
        // would give the opposite order.
        const Organization wide{{}, QStringLiteral("\uFF21"), "Acme"};
        QTest::newRow("id by code point") << QList{astral, wide} << QList{wide, astral};
        // Ids are case-sensitive and not localized: "B" before "a".
        const Organization lower{{}, "a", "Acme"};
        const Organization upper{{}, "B", "Acme"};
        QTest::newRow("id case-sensitive") << QList{lower, upper} << QList{upper, lower};

        // Equal under both keys (canonically equal ids): input order kept, both ways round.
        const Organization composed{true, QStringLiteral("\u00E9"), "Same"};
        const Organization decomposed{false, QStringLiteral("e\u0301"), "Same"};
        QTest::newRow("stable") << QList{composed, decomposed} << QList{composed, decomposed};
        QTest::newRow("stable reversed")
            << QList{decomposed, composed} << QList{decomposed, composed};

        const Organization deactivated{true, "z", "Beta"};
        const Organization alpha{false, "y", "alpha"};
        const Organization gamma{std::nullopt, "x", "Gamma"};
        // Names ignore case, unlike ids: by code point "alpha" would follow "Gamma". The
        // deactivated entry stays in the middle, so the flag does not move it.
        QTest::newRow("deactivated sorts by name")
            << QList{gamma, deactivated, alpha} << QList{alpha, deactivated, gamma};
    }
    void sorted()
    {
        QFETCH(QList<Organization>, input);
        QFETCH(QList<Organization>, output);
        const QList<Organization> original = input;
        const QList<Organization> result = OrganizationOrder::sorted(input);
        QCOMPARE(input, original);
        // Has to pass before the loop, which indexes output by the length of result.
        QCOMPARE(result.size(), output.size());
        for (qsizetype i = 0; i < result.size(); ++i) {
            // Organization's equality is exact, so the composed and decomposed ids differ.
            QCOMPARE(result[i].id, output[i].id);
            QCOMPARE(result[i], output[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestOrganizationOrder)
#include "tst_organization_order.moc"
