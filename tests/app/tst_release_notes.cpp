#include "updates/ReleaseNotes.h"
#include "updates/UpdateWindowPlacement.h"

#include <QTest>

using namespace VorlaShell;

class TestReleaseNotes : public QObject {
    Q_OBJECT

private slots:
    void items_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("HTML list")
            << u"<h2>2.3</h2><ul><li>Faster replies</li><li>  <b>Voice</b> messages  </li></ul>"_qs
            << QStringList{u"Faster replies"_qs, u"Voice messages"_qs};
        QTest::newRow("item without its end tag")
            << u"<li>One<li>Two</ul>"_qs << QStringList{u"One"_qs, u"Two"_qs};
        QTest::newRow("one empty item: no line split")
            << u"Intro\n<ul><li></li></ul>\nMore"_qs << QStringList();
        QTest::newRow("lines, one blank")
            << u"First <i>line</i>\n\n  Second  "_qs << QStringList{u"First line"_qs, u"Second"_qs};
        QTest::newRow("every line ending")
            << u"a\rb\r\nc\u0085d\u2028e\u2029f\u000Bg\u000Ch"_qs
            << QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs, u"g"_qs, u"h"_qs};
        QTest::newRow("tag across lines removed")
            << u"<li>Fix <a\nhref=x>link</a></li>"_qs << QStringList{u"Fix link"_qs};
        QTest::newRow("entities stay")
            << u"<li>Tom &amp; Jerry</li>"_qs << QStringList{u"Tom &amp; Jerry"_qs};
        QTest::newRow("a lone angle bracket stays") << u"1 < 2"_qs << QStringList{u"1 < 2"_qs};
        QTest::newRow("empty") << QString() << QStringList();
    }
    void items()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, notes);
        QCOMPARE(releaseNoteItems(description), notes);
    }

    void screenUnderPointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("screen");
        QTest::newRow("left screen") << QPoint(100, 100) << 0;
        QTest::newRow("right screen") << QPoint(2000, 500) << 1;
        QTest::newRow("on the shared edge: first in order") << QPoint(1511, 0) << 0;
        QTest::newRow("outside every screen") << QPoint(-5, -5) << -1;
    }
    void screenUnderPointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, screen);
        const QList<QRect> frames{QRect(0, 0, 1512, 982), QRect(1512, 0, 1920, 1080)};
        const auto under = UpdateWindowPlacement::screenUnder(pointer, frames);
        QCOMPARE(under ? int(*under) : -1, screen);
    }

    // Centred in the available area, 60 px above centre; y runs down.
    void origin_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("primary below a top bar") << QRect(0, 32, 1512, 950) << QPoint(536, 157);
        QTest::newRow("second screen") << QRect(1512, 0, 1920, 1080) << QPoint(2252, 190);
        QTest::newRow("screen above the primary")
            << QRect(0, -1080, 1920, 1080) << QPoint(740, -890);
    }
    void origin()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, origin);
        QCOMPARE(UpdateWindowPlacement::origin(available, QSize(440, 580)), origin);
    }
};

QTEST_APPLESS_MAIN(TestReleaseNotes)
#include "tst_release_notes.moc"
