/*
 * Checks the appearance code with fixed tables: colours by hex value, names of backgrounds and
 * glasses, wash colours, palette members in both glasses, and the choices kept in a settings file.
 * Colours are compared through Rgba, which splits them into byte channels and an opacity, and
 * palette members reach the table as PaletteMember callables, so one test body serves methods and
 * fields alike. The storage tests go through a real JSON file in a temporary directory, reading
 * hand-written contents in one test and a stored choice in the other.
 */
#include "appearance/AppearanceKey.h"
#include "appearance/Color.h"
#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"
#include "appearance/NotchPalette.h"
#include "config/Settings.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace VorlaShell;
using Colors = QList<QColor>;

namespace {

// Channels as bytes and the opacity, so a failure names the wrong component.
struct Rgba {
    int red;
    int green;
    int blue;
    double alpha;

    static Rgba of(const QColor& color)
    {
        return {color.red(), color.green(), color.blue(), color.alphaF()};
    }
    // 0xF4A98A splits into 244, 169 and 138. Red is shifted down without a mask, so the value must
    // fit in 24 bits: a set top byte would end up in red.
    static Rgba hex(quint32 value, double alpha = 1)
    {
        return {int(value >> 16), int((value >> 8) & 0xFF), int(value & 0xFF), alpha};
    }
    // The bytes must match exactly, the opacity within 0.0001. That is wide enough for QColor's
    // 16-bit rounding and narrow enough to notice 8-bit rounding: 0.64 kept as 163/255 would read
    // 0.6392 and fail.
    bool operator==(const Rgba& other) const
    {
        return red == other.red && green == other.green && blue == other.blue &&
               qAbs(alpha - other.alpha) < 1e-4;
    }
};

// QCOMPARE finds this by argument-dependent lookup, so it must stay in Rgba's namespace. QTest
// releases the text with delete[], which is why it is a qstrdup copy and not a pointer into the
// temporary byte array.
char* toString(const Rgba& rgba)
{
    return qstrdup(
        QString::asprintf("rgb(%d, %d, %d) at %.4f", rgba.red, rgba.green, rgba.blue, rgba.alpha)
            .toUtf8()
            .constData());
}

using PaletteMember = std::function<QColor(const NotchPalette&)>;

} // namespace

// QTest stores column values as QVariant, which needs these types registered, and the macro has to
// stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(PaletteMember)
Q_DECLARE_METATYPE(Rgba)

class TestAppearance : public QObject {
    Q_OBJECT
private slots:
    // Test mode moves the standard paths to locations of their own, so nothing here reads or
    // writes the user's real configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void colorFromHex_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("peach") << quint32(0xF4A98A) << 0xF4 << 0xA9 << 0x8A;
        QTest::newRow("black") << quint32(0x000000) << 0 << 0 << 0;
        QTest::newRow("white") << quint32(0xFFFFFF) << 255 << 255 << 255;
        // Three different channels, so a swap of any two shows, which black and white would hide.
        QTest::newRow("channels apart") << quint32(0x010203) << 1 << 2 << 3;
        // The top byte 0xAB is dropped and not read as opacity: the test below expects 1.0 here
        // too.
        QTest::newRow("bits above 24 ignored") << quint32(0xAB123456) << 0x12 << 0x34 << 0x56;
    }

    void colorFromHex()
    {
        QFETCH(quint32, value);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QColor color = Color::hex(value);
        // An invalid QColor also reads as opaque black, so without this check the black row could
        // pass on a colour that was never set.
        QCOMPARE(color.spec(), QColor::Rgb);
        QCOMPARE(Rgba::of(color), (Rgba{red, green, blue, 1.0}));
    }

    void backgroundNames()
    {
        // The order is part of the check: the two lists below are matched to the backgrounds by
        // index.
        QCOMPARE(allNotchBackgrounds,
                 (std::array{NotchBackground::Morning, NotchBackground::Dusk,
                             NotchBackground::Night, NotchBackground::Desktop}));
        const QStringList raws{"morning", "dusk", "night", "desktop"};
        const QStringList titles{"Morning", "Dusk", "Night", "Desktop"};
        for (size_t i = 0; i < allNotchBackgrounds.size(); ++i) {
            const NotchBackground background = allNotchBackgrounds[i];
            QCOMPARE(rawValue(background), raws[qsizetype(i)]);
            QCOMPARE(title(background), titles[qsizetype(i)]);
            QCOMPARE(notchBackgroundFromRaw(raws[qsizetype(i)]), background);
        }
        // Reading is exact: another case, a space at either end, an empty text or a glass's name
        // gives no background, not a nearest guess.
        for (const QString& text :
             QStringList{"Morning", "NIGHT", " dusk", "desktop ", "", "light"})
            QCOMPARE(notchBackgroundFromRaw(text), std::nullopt);
    }

    void glassNames()
    {
        QCOMPARE(allGlassAppearances, (std::array{GlassAppearance::Light, GlassAppearance::Dark}));
        QCOMPARE(rawValue(GlassAppearance::Light), QStringLiteral("light"));
        QCOMPARE(rawValue(GlassAppearance::Dark), QStringLiteral("dark"));
        QCOMPARE(title(GlassAppearance::Light), QStringLiteral("Light"));
        QCOMPARE(title(GlassAppearance::Dark), QStringLiteral("Dark"));
        QCOMPARE(colorScheme(GlassAppearance::Light), ColorScheme::Light);
        QCOMPARE(colorScheme(GlassAppearance::Dark), ColorScheme::Dark);
        QCOMPARE(glassAppearanceFromRaw(u"dark"), GlassAppearance::Dark);
        for (const QString& text : QStringList{"Dark", "LIGHT", "night", ""})
            QCOMPARE(glassAppearanceFromRaw(text), std::nullopt);
    }

    void washColors_data()
    {
        QTest::addColumn<NotchBackground>("background");
        QTest::addColumn<QList<quint32>>("expected");
        QTest::newRow("morning") << NotchBackground::Morning
                                 << QList<quint32>{0xC8C9D4, 0x8E9AAD, 0xBDB4C6, 0xF4A98A,
                                                   0xF8C8AE};
        QTest::newRow("dusk") << NotchBackground::Dusk
                              << QList<quint32>{0xF6C3A9, 0xF4A98A, 0xFBEBE1, 0xE3B3A5, 0xBDB4C6};
        QTest::newRow("night") << NotchBackground::Night
                               << QList<quint32>{0x0E141B, 0x3A3F57, 0x6E4B52, 0xB8705A, 0x2D3A4C};
        // The desktop has no wash, so its list is empty and the loop over the colours does not
        // run.
        QTest::newRow("desktop") << NotchBackground::Desktop << QList<quint32>{};
    }

    void washColors()
    {
        QFETCH(NotchBackground, background);
        QFETCH(QList<quint32>, expected);
        const Colors colors = dravColors(background);
        // A failed QCOMPARE leaves the function, so a longer list than expected stops here before
        // the loop can index past the end of the expected one.
        QCOMPARE(colors.size(), expected.size());
        for (qsizetype i = 0; i < colors.size(); ++i)
            QCOMPARE(Rgba::of(colors[i]), Rgba::hex(expected[i]));
    }

    void palette_data()
    {
        QTest::addColumn<PaletteMember>("member");
        QTest::addColumn<Rgba>("dark");
        QTest::addColumn<Rgba>("light");
        // The parameter type turns a method pointer or a lambda into a PaletteMember before it is
        // streamed. A row's value must have its column's exact type, so a bare &NotchPalette::ink
        // could not go into the row directly.
        const auto row = [](const char* name, PaletteMember member, Rgba dark, Rgba light) {
            QTest::newRow(name) << member << dark << light;
        };
        row("ink", &NotchPalette::ink, Rgba::hex(0xF4EEE9), Rgba::hex(0x12161C));
        row("secondaryInk", &NotchPalette::secondaryInk, Rgba::hex(0xF4EEE9, 0.64),
            Rgba::hex(0x12161C, 0.62));
        row("surface", &NotchPalette::surface, Rgba::hex(0xFFFFFF, 0.13),
            Rgba::hex(0xFFFFFF, 0.62));
        row("hairline", &NotchPalette::hairline, Rgba::hex(0xFFFFFF, 0.28),
            Rgba::hex(0xFFFFFF, 0.75));
        row("tint", &NotchPalette::tint, Rgba::hex(0xF4A98A), Rgba::hex(0x9B472C));
        row("accent", &NotchPalette::accent, Rgba::hex(0xF4A98A), Rgba::hex(0xF08F6D));
        row("secondaryAccent", &NotchPalette::secondaryAccent, Rgba::hex(0xBDB4C6),
            Rgba::hex(0x7F8CA2));
        row("buttonFill", &NotchPalette::buttonFill, Rgba::hex(0xFBEBE1), Rgba::hex(0x12161C));
        row("buttonLabel", &NotchPalette::buttonLabel, Rgba::hex(0x12161C), Rgba::hex(0xFFFFFF));
        // peach and lilac are fields, not methods, and hold the same colour in both glasses.
        row(
            "peach", [](const NotchPalette& palette) { return palette.peach; }, Rgba::hex(0xF4A98A),
            Rgba::hex(0xF4A98A));
        row(
            "lilac", [](const NotchPalette& palette) { return palette.lilac; }, Rgba::hex(0xBDB4C6),
            Rgba::hex(0xBDB4C6));
    }

    void palette()
    {
        QFETCH(PaletteMember, member);
        QFETCH(Rgba, dark);
        QFETCH(Rgba, light);
        QCOMPARE(Rgba::of(member(NotchPalette(true))), dark);
        QCOMPARE(Rgba::of(member(NotchPalette(false))), light);
        // A palette made without an argument must equal the light one, not just compile.
        QCOMPARE(Rgba::of(member(NotchPalette())), light);
    }

    void paletteFollowsItsFields()
    {
        QCOMPARE(NotchPalette().dark, false);
        QCOMPARE(NotchPalette(), NotchPalette(false));
        // The dark glass's tint is the palette's own peach, whatever it holds.
        NotchPalette palette(true);
        palette.peach = Color::hex(0x336699);
        QCOMPARE(palette.tint(), Color::hex(0x336699));
        // The same object now answers as the light glass: tint() is the fixed 0x9B472C and ignores
        // the changed peach, which shows that the members are worked out at the call and not at
        // construction.
        palette.dark = false;
        QCOMPARE(palette.tint(), Color::hex(0x9B472C));
        QCOMPARE(palette.ink(), Color::hex(0x12161C));
    }

    void storedAppearance_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<NotchBackground>("background");
        QTest::addColumn<GlassAppearance>("glass");
        QTest::newRow("nothing stored")
            << QByteArray("{}") << NotchBackground::Morning << GlassAppearance::Light;
        QTest::newRow("night, dark")
            << QByteArray(R"({"vorla.notch.background": "night", "vorla.notch.glass": "dark"})")
            << NotchBackground::Night << GlassAppearance::Dark;
        // The two keys fall back separately: a valid background is kept while the absent glass
        // reads as light.
        QTest::newRow("desktop") << QByteArray(R"({"vorla.notch.background": "desktop"})")
                                 << NotchBackground::Desktop << GlassAppearance::Light;
        QTest::newRow("capitalised")
            << QByteArray(R"({"vorla.notch.background": "Dusk", "vorla.notch.glass": "Dark"})")
            << NotchBackground::Morning << GlassAppearance::Light;
        QTest::newRow("from another version")
            << QByteArray(R"({"vorla.notch.background": "sunset", "vorla.notch.glass": "smoke"})")
            << NotchBackground::Morning << GlassAppearance::Light;
        QTest::newRow("wrong types")
            << QByteArray(R"({"vorla.notch.background": 2, "vorla.notch.glass": true})")
            << NotchBackground::Morning << GlassAppearance::Light;
        // A list holding one valid name is not unwrapped; it counts as no choice, like a number or
        // a boolean.
        QTest::newRow("lists")
            << QByteArray(R"({"vorla.notch.background": ["night"], "vorla.notch.glass": ["dark"]})")
            << NotchBackground::Morning << GlassAppearance::Light;
    }

    void storedAppearance()
    {
        QFETCH(QByteArray, file);
        QFETCH(NotchBackground, background);
        QFETCH(GlassAppearance, glass);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        // Closing flushes the buffered bytes, so the settings opened next find the whole file.
        out.close();
        const VorlaCore::Settings settings(path);
        QCOMPARE(storedBackground(settings), background);
        QCOMPARE(storedGlass(settings), glass);
    }

    void storeAppearance()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        {
            // The inner scope ends the first settings object before the file is opened again, so
            // the second has to get its values from the file and not from shared state.
            VorlaCore::Settings settings(path);
            storeBackground(settings, NotchBackground::Dusk);
            storeGlass(settings, GlassAppearance::Dark);
            // What is stored is the lower-case raw name, not the title: "Dusk" would be read back
            // as morning.
            QCOMPARE(settings.string(AppearanceKey::background), QStringLiteral("dusk"));
            QCOMPARE(settings.string(AppearanceKey::glass), QStringLiteral("dark"));
        }
        const VorlaCore::Settings reread(path);
        QCOMPARE(storedBackground(reread), NotchBackground::Dusk);
        QCOMPARE(storedGlass(reread), GlassAppearance::Dark);
    }
};

// The moc output is included last because it needs the full definition of the test class, which
// lives in this source file.
QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
