/*
 * Checks how PillLine::fit chooses a text and a pixel size for a given width. The rows cover the
 * whole line at 10 pixels, the whole line at 9 or 8, a line cut to its leading clauses, and the
 * whole line at 8 when nothing fits. Widths are measured at run time with the same font that is
 * handed to fit, so no pixel widths are written down.
 */
#include "panel/PillLine.h"

#include "appearance/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>

using VorlaShell::PillLine;

namespace {

const QString resting = QStringLiteral("Click to open · Drag to the top or right edge");

QFont lineFont()
{
    QFont font(QStringLiteral("Instrument Sans"));
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

// Only the size differs from lineFont(); a different family or weight would make the room disagree
// with what fit measures.
double width(const QString& text, int pixelSize)
{
    QFont font = lineFont();
    font.setPixelSize(pixelSize);
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// The pill's line fitted to its room, measured with the bundled typeface.
class TestPillLine : public QObject {
    Q_OBJECT
private slots:
    // Must run before any row is measured, or Qt would substitute another typeface for the family
    // named in lineFont().
    void initTestCase() { VorlaShell::registerFonts(); }

    // `room` is given as the width of a text at a size, plus a little: the rows hold whatever
    // the typeface measures.
    void fit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("roomOf");
        QTest::addColumn<int>("roomSize");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("whole at full size")
            << u"Thinking"_qs << u"Thinking"_qs << 10 << u"Thinking"_qs << 10;
        QTest::newRow("shrunk a pixel") << u"Searching the web"_qs << u"Searching the web"_qs << 9
                                        << u"Searching the web"_qs << 9;
        QTest::newRow("shrunk to 0.8") << u"Searching the web"_qs << u"Searching the web"_qs << 8
                                       << u"Searching the web"_qs << 8;
        QTest::newRow("the leading clause")
            << resting << u"Click to open"_qs << 10 << u"Click to open"_qs << 10;
        QTest::newRow("the leading clause, shrunk")
            << resting << u"Click to open"_qs << 8 << u"Click to open"_qs << 8;
        QTest::newRow("the whole line in a wide wing") << resting << resting << 10 << resting << 10;
        // Clauses are dropped from the end, and only as many as needed: room for two of them keeps
        // "one · two".
        QTest::newRow("two of three clauses")
            << u"one · two · three"_qs << u"one · two"_qs << 10 << u"one · two"_qs << 10;
        // Not even a clause reads whole: the view ends the whole line in an ellipsis.
        QTest::newRow("nothing fits") << resting << u"Cli"_qs << 8 << resting << 8;
        QTest::newRow("one long word") << u"Uploading"_qs << u"Up"_qs << 8 << u"Uploading"_qs << 8;
    }

    void fit()
    {
        QFETCH(QString, text);
        QFETCH(QString, roomOf);
        QFETCH(int, roomSize);
        QFETCH(QString, shown);
        QFETCH(int, pixelSize);
        // The half pixel keeps an exact fit from failing on rounding.
        const double room = width(roomOf, roomSize) + 0.5;
        const PillLine line = PillLine::fit(text, room, lineFont());
        QCOMPARE(line.text, shown);
        QCOMPARE(line.pixelSize, pixelSize);
        // The whole text at 8 pixels is exempt, since that is also the result when nothing fits:
        // "Uploading" in the room of "Up" is wider than the room.
        if (line.text != text || pixelSize > 8)
            QVERIFY(width(line.text, line.pixelSize) <= room);
    }
};

QTEST_MAIN(TestPillLine)
#include "tst_pill_line.moc"
