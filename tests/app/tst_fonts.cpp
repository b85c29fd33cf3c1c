#include "appearance/Fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace VorlaShell;

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    // Each test registers into the same process, so start from none.
    void cleanup() { QFontDatabase::removeAllApplicationFonts(); }

    void programFontsRegister()
    {
        const QList<int> ids = registerFonts(fontFiles());
        QCOMPARE(ids.size(), fontFiles().size());
        QStringList families;
        for (int id : ids)
            families.append(QFontDatabase::applicationFontFamilies(id).first());
        QCOMPARE(families,
                 (QStringList{"Figtree", "Instrument Sans", "Instrument Sans", "Instrument Sans"}));
    }

    // The views ask for the family and a weight; each weight they use is a face of its own.
    void weightsTheViewsUse_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QFont::Weight>("weight");
        QTest::newRow("titles") << "Figtree" << QFont::DemiBold;
        QTest::newRow("body") << "Instrument Sans" << QFont::Normal;
        QTest::newRow("labels") << "Instrument Sans" << QFont::Medium;
        QTest::newRow("buttons") << "Instrument Sans" << QFont::DemiBold;
    }

    void weightsTheViewsUse()
    {
        QFETCH(QString, family);
        QFETCH(QFont::Weight, weight);
        registerFonts();
        QFont font(family);
        font.setPixelSize(13);
        font.setWeight(weight);
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.weight(), int(weight));
        QVERIFY(QFontDatabase::styles(family).size() >= 1);
    }

    void textOfBothSubsetsIsCovered()
    {
        registerFonts();
        const QFontDatabase::WritingSystem latin = QFontDatabase::Latin;
        QVERIFY(QFontDatabase::writingSystems(QStringLiteral("Figtree")).contains(latin));
        for (const QString& family :
             {QStringLiteral("Figtree"), QStringLiteral("Instrument Sans")}) {
            const QFont font(family);
            QCOMPARE(QFontInfo(font).family(), family);
            const QFontMetrics metrics(font);
            // Latin, then Latin Extended-A (latin-ext), the middle dot and the times sign.
            for (QChar c : QStringLiteral("a\u0142\u0150\u00B7\u00D7\u2019"))
                QVERIFY2(metrics.inFont(c), qPrintable(family + QStringLiteral(" lacks ") + c));
        }
    }

    void missingOrBrokenFileIsSkippedSilently()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.ttf"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a font");
        file.close();

        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QList<int> ids = registerFonts({dir.filePath(QStringLiteral("missing.ttf")),
                                              QStringLiteral(":/fonts/missing.ttf"), broken,
                                              QStringLiteral(":/fonts/figtree-semibold.ttf")});
        QCOMPARE(ids.size(), 1);
        QCOMPARE(QFontDatabase::applicationFontFamilies(ids.first()).first(),
                 QStringLiteral("Figtree"));
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
