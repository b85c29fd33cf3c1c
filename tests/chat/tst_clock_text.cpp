#include "voice/ClockText.h"

#include <QTest>

#include <limits>

using RorUdad::clockText;

class TestClockText : public QObject {
    Q_OBJECT
private slots:
    void clockText_data()
    {
        using limits = std::numeric_limits<double>;
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("fraction dropped") << 5.9 << "0:05";
        QTest::newRow("just under a minute") << 59.999 << "0:59";
        QTest::newRow("a minute") << 60.0 << "1:00";
        QTest::newRow("75") << 75.0 << "1:15";
        QTest::newRow("75.9") << 75.9 << "1:15";
        QTest::newRow("ten minutes") << 600.0 << "10:00";
        QTest::newRow("minutes beyond the hour") << 3725.0 << "62:05";
        QTest::newRow("negative fraction") << -0.5 << "0:00";
        QTest::newRow("negative") << -75.0 << "0:00";
        QTest::newRow("negative zero") << -0.0 << "0:00";
        QTest::newRow("smallest positive") << limits::denorm_min() << "0:00";
        QTest::newRow("NaN") << limits::quiet_NaN() << "0:00";
        QTest::newRow("infinity") << limits::infinity() << "0:00";
        QTest::newRow("minus infinity") << -limits::infinity() << "0:00";
        // Held at the largest int: 2147483647 s.
        QTest::newRow("largest int") << double(std::numeric_limits<int>::max()) << "35791394:07";
        QTest::newRow("just past int")
            << double(std::numeric_limits<int>::max()) + 1 << "35791394:07";
        QTest::newRow("huge") << 1e300 << "35791394:07";
        QTest::newRow("largest double") << limits::max() << "35791394:07";
    }

    void clockText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(::clockText(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TestClockText)
#include "tst_clock_text.moc"
