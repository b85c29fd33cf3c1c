#include "Fixtures.h"

#include "text/MarkdownBlocks.h"

#include <QTest>

using namespace VorlaCore;
using Block = MarkdownBlock;
using Blocks = QList<MarkdownBlock>;

Q_DECLARE_METATYPE(Blocks)

namespace {

// One readable line per block, so a failing row shows what was parsed.
QStringList described(const Blocks& blocks)
{
    QStringList lines;
    for (const Block& block : blocks) {
        switch (block.kind) {
        case Block::Kind::Heading:
            lines.append(QStringLiteral("heading %1 [%2]").arg(block.level).arg(block.text));
            break;
        case Block::Kind::Paragraph:
            lines.append(QStringLiteral("paragraph [%1]").arg(block.text));
            break;
        case Block::Kind::Bullet:
            lines.append(QStringLiteral("bullet [%1]").arg(block.text));
            break;
        case Block::Kind::Ordered:
            lines.append(QStringLiteral("ordered %1 [%2]").arg(block.marker, block.text));
            break;
        case Block::Kind::Quote:
            lines.append(QStringLiteral("quote [%1]").arg(block.text));
            break;
        case Block::Kind::Code:
            lines.append(QStringLiteral("code [%1]").arg(block.text));
            break;
        case Block::Kind::Table: {
            QStringList rows;
            for (const QStringList& row : block.rows)
                rows.append(u'(' + row.join(u'|') + u')');
            lines.append(QStringLiteral("table ") + rows.join(u' '));
            break;
        }
        case Block::Kind::Rule:
            lines.append(QStringLiteral("rule"));
            break;
        }
    }
    return lines;
}

} // namespace

class TestMarkdownBlocks : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<Blocks>("blocks");

        QTest::newRow("empty") << QString() << Blocks{};
        QTest::newRow("blank lines only") << QStringLiteral("\n  \n\t\n\u00A0") << Blocks{};
        QTest::newRow("two lines join")
            << QStringLiteral("Hello\n  world  ") << Blocks{Block::paragraph("Hello world")};
        QTest::newRow("blank line parts paragraphs")
            << QStringLiteral("Hello\n\nworld")
            << Blocks{Block::paragraph("Hello"), Block::paragraph("world")};

        // Headings: one to six hashes and at least one blank; trailing hashes stay.
        QTest::newRow("heading keeps trailing hashes")
            << QStringLiteral("## Title ##") << Blocks{Block::heading(2, "Title ##")};
        QTest::newRow("six hashes, several blanks")
            << QStringLiteral("######   Deep") << Blocks{Block::heading(6, "Deep")};
        QTest::newRow("not headings")
            << QStringLiteral("####### x\n#x\n#") << Blocks{Block::paragraph("####### x #x #")};
        // Only U+0020 follows the hashes: a tab does not open a heading.
        QTest::newRow("tab after hash")
            << QStringLiteral("#\tx") << Blocks{Block::paragraph("#\tx")};

        QTest::newRow("rules") << QStringLiteral("---\n***\n___\n-----")
                               << Blocks{Block::rule(), Block::rule(), Block::rule(),
                                         Block::rule()};
        QTest::newRow("mixed rule characters")
            << QStringLiteral("-*-") << Blocks{Block::paragraph("-*-")};
        QTest::newRow("spaced dashes are a bullet")
            << QStringLiteral("- - -") << Blocks{Block::bullet("- -")};
        QTest::newRow("two dashes") << QStringLiteral("--") << Blocks{Block::paragraph("--")};

        QTest::newRow("bullets") << QStringLiteral("- a\n* a\n+ a\n-a")
                                 << Blocks{Block::bullet("a"), Block::bullet("a"),
                                           Block::bullet("a"), Block::paragraph("-a")};
        QTest::newRow("plain line after bullet starts a paragraph")
            << QStringLiteral("- a\nmore") << Blocks{Block::bullet("a"), Block::paragraph("more")};

        QTest::newRow("ordered") << QStringLiteral("1. a\n2) b\n1.a\n12.   twelve")
                                 << Blocks{Block::ordered("1.", "a"), Block::ordered("2)", "b"),
                                           Block::paragraph("1.a"),
                                           Block::ordered("12.", "twelve")};
        // "\d" is any decimal digit: Arabic-Indic and astral mathematical digits count.
        QTest::newRow("Unicode digits")
            << QStringLiteral("\u0661\u0662. a\n\U0001D7CE) b")
            << Blocks{Block::ordered("\u0661\u0662.", "a"), Block::ordered("\U0001D7CE)", "b")};

        QTest::newRow("quotes") << QStringLiteral(">> a\n> > a\n>\n>   b  ")
                                << Blocks{Block::quote("> a"), Block::quote("> a"),
                                          Block::quote(""), Block::quote("b")};

        QTest::newRow("fenced code keeps indentation")
            << QStringLiteral("```swift\n    let a = 1\n  # not a heading\n```")
            << Blocks{Block::code("    let a = 1\n  # not a heading")};
        QTest::newRow("empty fence") << QStringLiteral("```\n```") << Blocks{Block::code("")};
        QTest::newRow("unclosed fence runs to the end")
            << QStringLiteral("text\n```\n| a |\n<div>\n")
            << Blocks{Block::paragraph("text"), Block::code("| a |\n<div>\n")};
        QTest::newRow("indented fence closes")
            << QStringLiteral("```\nx\n   ```  \nafter")
            << Blocks{Block::code("x"), Block::paragraph("after")};

        QTest::newRow("table with separator") << QStringLiteral("| a | b |\n|---|:--:|\n| 1 | 2 |")
                                              << Blocks{Block::table({{"a", "b"}, {"1", "2"}})};
        QTest::newRow("empty last cell")
            << QStringLiteral("| a | |") << Blocks{Block::table({{"a", ""}})};
        QTest::newRow("pipes only") << QStringLiteral("||") << Blocks{Block::table({{""}})};
        QTest::newRow("separator with an empty cell is data")
            << QStringLiteral("|---| |") << Blocks{Block::table({{"---", ""}})};
        QTest::newRow("separator between end pipes") << QStringLiteral("|---||") << Blocks{};
        QTest::newRow("paragraph, table, paragraph")
            << QStringLiteral("intro\n| a |\nafter")
            << Blocks{Block::paragraph("intro"), Block::table({{"a"}}), Block::paragraph("after")};
        QTest::newRow("table ends before heading")
            << QStringLiteral("| a |\n# H")
            << Blocks{Block::table({{"a"}}), Block::heading(1, "H")};

        QTest::newRow("HTML and images dropped")
            << QStringLiteral("one\n<div>\ntwo\n![logo](x.png)\nthree")
            << Blocks{Block::paragraph("one"), Block::paragraph("two"), Block::paragraph("three")};

        // "\r\n" is one line end; a carriage return alone still ends a line.
        QTest::newRow("CRLF line ends")
            << QStringLiteral("Hello\r\nworld\r\n```\r\ncode\r\n```")
            << Blocks{Block::paragraph("Hello world"), Block::code("code")};
        QTest::newRow("lone carriage returns")
            << QStringLiteral("Hello\rworld\r\rnext\r")
            << Blocks{Block::paragraph("Hello world"), Block::paragraph("next")};
        QTest::newRow("carriage return before CRLF")
            << QStringLiteral("a\r\r\nb") << Blocks{Block::paragraph("a"), Block::paragraph("b")};
        QTest::newRow("LF CR is two line ends")
            << QStringLiteral("```\na\n\rb\n```") << Blocks{Block::code("a\n\nb")};
        QTest::newRow("other line breaks") << QStringLiteral("a\u2028b\u0085c\u000Bd\u000Ce\u2029f")
                                           << Blocks{Block::paragraph("a b c d e f")};
        QTest::newRow("space separators trimmed")
            << QStringLiteral("\u3000# Title\u2003") << Blocks{Block::heading(1, "Title")};
    }
    void parse()
    {
        QFETCH(QString, markdown);
        QFETCH(Blocks, blocks);
        const Blocks parsed = parseMarkdownBlocks(markdown);
        QCOMPARE(described(parsed), described(blocks));
        QVERIFY(parsed == blocks);
    }

    // Each block kind written with Windows line ends reads as with line feeds: nothing joins
    // apart, and no carriage return stays in a text.
    void windowsLineEnds_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<Blocks>("blocks");
        QTest::newRow("heading and paragraph")
            << QStringLiteral("## Title\nfirst\nsecond")
            << Blocks{Block::heading(2, "Title"), Block::paragraph("first second")};
        QTest::newRow("bullets") << QStringLiteral("- a\n* b")
                                 << Blocks{Block::bullet("a"), Block::bullet("b")};
        QTest::newRow("ordered") << QStringLiteral("1. a\n2) b")
                                 << Blocks{Block::ordered("1.", "a"), Block::ordered("2)", "b")};
        QTest::newRow("quotes") << QStringLiteral("> a\n>")
                                << Blocks{Block::quote("a"), Block::quote("")};
        QTest::newRow("code") << QStringLiteral("```\n  a\n\nb  \n```\nafter")
                              << Blocks{Block::code("  a\n\nb  "), Block::paragraph("after")};
        QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\nafter")
                               << Blocks{Block::table({{"a", "b"}, {"1", "2"}}),
                                         Block::paragraph("after")};
        QTest::newRow("rule") << QStringLiteral("one\n---\ntwo")
                              << Blocks{Block::paragraph("one"), Block::rule(),
                                        Block::paragraph("two")};
        QTest::newRow("dropped lines") << QStringLiteral("one\n<br>\n![x](y.png)\ntwo")
                                       << Blocks{Block::paragraph("one"), Block::paragraph("two")};
    }
    void windowsLineEnds()
    {
        QFETCH(QString, markdown);
        QFETCH(Blocks, blocks);
        QString windows = markdown;
        windows.replace(u'\n', QStringLiteral("\r\n"));
        for (const QString& text : {windows, windows + QStringLiteral("\r\n")}) {
            const Blocks parsed = parseMarkdownBlocks(text);
            QCOMPARE(described(parsed), described(blocks));
            QVERIFY(parsed == blocks);
        }
    }

    // A file saved on Windows, every block kind in it.
    void windowsFile()
    {
        const QString text = QString::fromUtf8(VorlaTest::fixtureBytes("markdown/crlf.md"));
        QVERIFY(text.contains(QStringLiteral("\r\n")));
        const Blocks parsed = parseMarkdownBlocks(text);
        const Blocks expected{
            Block::heading(1, "Windows line ends"),
            Block::paragraph("A paragraph written on two lines."),
            Block::bullet("a bullet"),
            Block::ordered("1.", "an ordered item"),
            Block::quote("a quote"),
            Block::table({{"Region", "Total"}, {"North", "12"}}),
            Block::rule(),
            Block::code("first line\n\nthird line"),
        };
        QCOMPARE(described(parsed), described(expected));
        QVERIFY(parsed == expected);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownBlocks)
#include "tst_markdown_blocks.moc"
