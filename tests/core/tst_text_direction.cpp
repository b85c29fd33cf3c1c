#include "text/TextDirection.h"

#include <QTest>

using namespace VorlaCore;

class TestTextDirection : public QObject {
    Q_OBJECT
private slots:
    void isRightToLeft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("digits and punctuation") << QStringLiteral("12 345, 6.7!") << false;
        QTest::newRow("one Arabic word") << QStringLiteral("  مرحبا ") << true;
        QTest::newRow("Arabic with a few Latin words")
            << QStringLiteral("مرحبا بكم في Vorla اليوم") << true;
        QTest::newRow("Latin with a few Hebrew words")
            << QStringLiteral("Hello and welcome, שלום") << false;
        QTest::newRow("equal Hebrew and Latin") << QStringLiteral("שa") << false;
        QTest::newRow("multiplication sign counts as Latin") << QStringLiteral("×ש") << false;
        QTest::newRow("Greek") << QStringLiteral("Καλημέρα") << false;
        QTest::newRow("Cyrillic") << QStringLiteral("Привет") << false;
        QTest::newRow("Hebrew marks count") << QStringLiteral("a\u05B0\u05B1") << true;
        QTest::newRow("presentation forms") << QStringLiteral("\uFB1D\uFEFCab\uFDFF") << true;
        QTest::newRow("range ends excluded") << QStringLiteral("\uFEFD\uFEFD\u058Fa") << false;
        // Counted in code points: one emoji is two UTF-16 units but counts for neither side.
        QTest::newRow("astral letters count once")
            << QStringLiteral("ש\U0001D400\U0001D400") << true;
        QTest::newRow("lone surrogates count for neither")
            << QString(QChar(0xD800)) + QStringLiteral("ש") << true;
        QTest::newRow("other scripts count for neither") << QStringLiteral("日本語ש") << true;
        // Long texts are counted in blocks: the whole text counts, wherever its letters are.
        const QString hebrew(10'000, QChar(0x05D0));
        const QString latin(10'000, u'a');
        QTest::newRow("long, one more Hebrew at the end") << latin + hebrew + u'\u05D1' << true;
        QTest::newRow("long, one more Latin at the end") << hebrew + latin + u'b' << false;
        QTest::newRow("long tie") << hebrew + QString(20'000, u'.') + latin << false;
        QTest::newRow("long Arabic among emoji")
            << QStringLiteral("\U0001F600").repeated(9'000) + QStringLiteral("\u0627") << true;
    }
    void isRightToLeft()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QCOMPARE(TextDirection::isRightToLeft(text), rightToLeft);
        QCOMPARE(DravDirection::isRightToLeft(text), rightToLeft);
    }
};

QTEST_GUILESS_MAIN(TestTextDirection)
#include "tst_text_direction.moc"
