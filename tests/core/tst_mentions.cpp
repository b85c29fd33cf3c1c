#include "mention/Mentions.h"

#include <QTest>

#include <limits>

using namespace VorlaCore;

namespace VorlaCore {

char* toString(const MentionSpan& span);
char* toString(const MentionQuery& query);

char* toString(const MentionSpan& span)
{
    return QTest::toString(QStringLiteral("(%1, %2) %3 \"%4\"")
                               .arg(span.range.location)
                               .arg(span.range.length)
                               .arg(span.reference.id(), span.reference.label));
}

char* toString(const MentionQuery& query)
{
    return QTest::toString(QStringLiteral("(%1, %2) \"%3\"")
                               .arg(query.range.location)
                               .arg(query.range.length)
                               .arg(query.text));
}

} // namespace VorlaCore

Q_DECLARE_METATYPE(VorlaCore::TextRange)
Q_DECLARE_METATYPE(VorlaCore::MentionSpan)
Q_DECLARE_METATYPE(VorlaCore::MessageReference)
Q_DECLARE_METATYPE(std::optional<VorlaCore::MentionQuery>)

namespace {

constexpr qint64 maxRange = std::numeric_limits<qint64>::max();
constexpr qint64 minRange = std::numeric_limits<qint64>::min();

const MessageReference ann = MessageReference::file(QStringLiteral("f-ann"), QStringLiteral("Ann"));
const MessageReference annLee =
    MessageReference::app(QStringLiteral("slack"), QStringLiteral("U1"), QStringLiteral("Ann Lee"));

MentionSpan span(qint64 location, qint64 length, const MessageReference& reference = ann)
{
    return MentionSpan{TextRange{location, length}, reference};
}

std::optional<MentionQuery> found(qint64 location, qint64 length, const QString& text)
{
    return MentionQuery{TextRange{location, length}, text};
}

// U+1F600, two UTF-16 units, not a letter.
const QString grin = QStringLiteral("\U0001F600");
// U+1D400 MATHEMATICAL BOLD CAPITAL A, a letter outside the BMP.
const QString boldA = QStringLiteral("\U0001D400");
// U+1D7D9 MATHEMATICAL DOUBLE-STRUCK DIGIT ONE, a number outside the BMP.
const QString doubleOne = QStringLiteral("\U0001D7D9");

} // namespace

class TestMentions : public QObject {
    Q_OBJECT
private slots:
    void query_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRange>("selection");
        QTest::addColumn<std::optional<MentionQuery>>("expected");
        const std::optional<MentionQuery> none;

        QTest::newRow("name at the end") << "Ask @Ann" << TextRange{8, 0} << found(4, 4, "Ann");
        QTest::newRow("lone at sign") << "@" << TextRange{1, 0} << found(0, 1, "");
        QTest::newRow("empty text") << "" << TextRange{0, 0} << none;
        QTest::newRow("selection") << "Ask @Ann" << TextRange{5, 3} << none;
        QTest::newRow("caret beyond the end") << "Ask @Ann" << TextRange{9, 0} << none;
        // left(-1) would read the whole text and find "Ann".
        QTest::newRow("negative caret") << "Ask @Ann" << TextRange{-1, 0} << none;
        QTest::newRow("most negative caret") << "Ask @Ann" << TextRange{minRange, 0} << none;
        QTest::newRow("largest caret") << "Ask @Ann" << TextRange{maxRange, 0} << none;
        QTest::newRow("negative selection length") << "Ask @Ann" << TextRange{8, -8} << none;
        QTest::newRow("inside an address") << "mail me at x@y" << TextRange{14, 0} << none;
        QTest::newRow("second of two") << "@a @b" << TextRange{5, 0} << found(3, 2, "b");
        QTest::newRow("caret after the first") << "@a @b" << TextRange{2, 0} << found(0, 2, "a");
        QTest::newRow("white space before the caret") << "@Ann Lee" << TextRange{8, 0} << none;
        QTest::newRow("at sign inside the query") << "@a@b" << TextRange{4, 0} << none;
        // ICU's "$" also matches before a line terminator that ends the text.
        QTest::newRow("final line feed") << "hi @an\n" << TextRange{7, 0} << found(3, 3, "an");
        QTest::newRow("final CR LF") << "hi @an\r\n" << TextRange{8, 0} << found(3, 3, "an");
        QTest::newRow("final line separator")
            << QStringLiteral("hi @an\u2028") << TextRange{7, 0} << found(3, 3, "an");
        QTest::newRow("two final line feeds") << "hi @an\n\n" << TextRange{8, 0} << none;
        // ICU's "\s" is Unicode white space; PCRE's is ASCII only.
        QTest::newRow("after an em space")
            << QStringLiteral("hi\u2003@an") << TextRange{6, 0} << found(3, 3, "an");
        QTest::newRow("after a no-break space")
            << QStringLiteral("hi\u00A0@an") << TextRange{6, 0} << found(3, 3, "an");
        QTest::newRow("ideographic space ends the query")
            << QStringLiteral("@an\u3000") << TextRange{4, 0} << none;

        // Positions count UTF-16 units: an emoji is two.
        QTest::newRow("after an emoji")
            << grin + QStringLiteral(" @Ann") << TextRange{7, 0} << found(3, 4, "Ann");
        QTest::newRow("emoji query") << QStringLiteral("@") + grin + QStringLiteral("x")
                                     << TextRange{4, 0} << found(0, 4, grin + QStringLiteral("x"));
        QTest::newRow("emoji glued before the at sign")
            << grin + QStringLiteral("@Ann") << TextRange{6, 0} << none;
        QTest::newRow("caret inside a surrogate pair")
            << QStringLiteral("@") + grin << TextRange{2, 0} << found(0, 2, grin.left(1));
    }
    void query()
    {
        QFETCH(QString, text);
        QFETCH(TextRange, selection);
        QFETCH(std::optional<MentionQuery>, expected);
        QCOMPARE(mentionQuery(text, selection), expected);
    }

    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<MessageReference>>("references");
        QTest::addColumn<QList<MentionSpan>>("expected");
        const QList<MessageReference> justAnn{ann};

        QTest::newRow("longer label first")
            << "hi @Ann Lee and @Ann." << QList<MessageReference>{ann, annLee}
            << QList<MentionSpan>{span(3, 8, annLee), span(16, 4, ann)};
        QTest::newRow("shorter label where the longer does not follow")
            << "@Ann Leeds" << QList<MessageReference>{ann, annLee}
            << QList<MentionSpan>{span(0, 4, ann)};
        QTest::newRow("glued to a letter") << "x@Ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("glued to an underscore") << "_@Ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("glued to a dot") << ".@Ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("glued to an at sign") << "@@Ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("glued to a digit") << "1@Ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("in parentheses") << "(@Ann)" << justAnn << QList<MentionSpan>{span(1, 4)};
        QTest::newRow("followed by letters") << "@Annabel" << justAnn << QList<MentionSpan>{};
        QTest::newRow("followed by an underscore") << "@Ann_x" << justAnn << QList<MentionSpan>{};
        QTest::newRow("followed by a dot and a hyphen")
            << "@Ann. @Ann-" << justAnn << QList<MentionSpan>{span(0, 4), span(6, 4)};
        QTest::newRow("case differs") << "@ann" << justAnn << QList<MentionSpan>{};
        QTest::newRow("every occurrence")
            << "@Ann @Ann\n@Ann" << justAnn
            << QList<MentionSpan>{span(0, 4), span(5, 4), span(10, 4)};

        const MessageReference special = MessageReference::file("f2", "a+b (c).d");
        QTest::newRow("pattern characters are literal")
            << "@aab (c)xd @a+b (c).d" << QList<MessageReference>{special}
            << QList<MentionSpan>{span(11, 10, special)};
        const MessageReference quoted = MessageReference::file("f3", "x\\E[y]$");
        QTest::newRow("quote terminator and set")
            << "@x\\E[y]$ @xy" << QList<MessageReference>{quoted}
            << QList<MentionSpan>{span(0, 8, quoted)};

        QTest::newRow("empty label ignored")
            << "@ @Ann" << QList<MessageReference>{MessageReference::file("f0", ""), ann}
            << QList<MentionSpan>{span(2, 4)};
        const MessageReference otherAnn = MessageReference::app("mail", std::nullopt, "Ann");
        QTest::newRow("same label: first given wins")
            << "@Ann and @Ann" << QList<MessageReference>{otherAnn, ann}
            << QList<MentionSpan>{span(0, 4, otherAnn), span(9, 4, otherAnn)};
        QTest::newRow("sorted by location")
            << "@Ann then @Ann Lee" << QList<MessageReference>{annLee, ann}
            << QList<MentionSpan>{span(0, 4), span(10, 8, annLee)};

        // Above U+FFFF: locations in UTF-16 units, and the boundary classes judged by code
        // point (a bold A is a letter, a double-struck one a number, an emoji neither).
        const MessageReference emoji = MessageReference::file("f4", grin);
        QTest::newRow("outside the BMP")
            << grin + "@Ann " + boldA + "@Ann @Ann" + doubleOne + " @" + grin + " x"
            << QList<MessageReference>{ann, emoji}
            << QList<MentionSpan>{span(2, 4), span(21, 3, emoji)};
        const MessageReference astral = MessageReference::file("f5", boldA + "nn");
        QTest::newRow("label outside the BMP")
            << "hi @" + boldA + "nn." << QList<MessageReference>{astral}
            << QList<MentionSpan>{span(3, 5, astral)};
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(QList<MessageReference>, references);
        QFETCH(QList<MentionSpan>, expected);
        QCOMPARE(mentionSpans(text, references), expected);
    }

    void afterEdit_data()
    {
        QTest::addColumn<TextRange>("edited");
        QTest::addColumn<qint64>("replacement");
        QTest::addColumn<QList<MentionSpan>>("expected"); // of the span (3, 8)

        QTest::newRow("replace before")
            << TextRange{0, 2} << qint64(5) << QList<MentionSpan>{span(6, 8)};
        QTest::newRow("delete before")
            << TextRange{0, 3} << qint64(0) << QList<MentionSpan>{span(0, 8)};
        QTest::newRow("insert at the start")
            << TextRange{3, 0} << qint64(4) << QList<MentionSpan>{span(7, 8)};
        QTest::newRow("insert at the end")
            << TextRange{11, 0} << qint64(4) << QList<MentionSpan>{span(3, 8)};
        QTest::newRow("insert inside") << TextRange{5, 0} << qint64(1) << QList<MentionSpan>{};
        QTest::newRow("replace across the end")
            << TextRange{10, 3} << qint64(0) << QList<MentionSpan>{};
        QTest::newRow("replace across the start")
            << TextRange{1, 3} << qint64(2) << QList<MentionSpan>{};
        QTest::newRow("replace after")
            << TextRange{12, 5} << qint64(1) << QList<MentionSpan>{span(3, 8)};
        // The sums stay defined instead of wrapping around.
        QTest::newRow("enormous replacement")
            << TextRange{0, 1} << maxRange << QList<MentionSpan>{span(maxRange, 8)};
        QTest::newRow("enormous edited length")
            << TextRange{4, maxRange} << qint64(0) << QList<MentionSpan>{};
    }
    void afterEdit()
    {
        QFETCH(TextRange, edited);
        QFETCH(qint64, replacement);
        QFETCH(QList<MentionSpan>, expected);
        QCOMPARE(mentionSpansAfterEdit({span(3, 8)}, edited, replacement), expected);
    }

    void afterEditKeepsOrder()
    {
        const QList<MentionSpan> spans{span(20, 4), span(0, 4, annLee), span(8, 4)};
        QCOMPARE(mentionSpansAfterEdit(spans, TextRange{5, 1}, 3),
                 (QList<MentionSpan>{span(22, 4), span(0, 4, annLee), span(10, 4)}));
    }

    void offsets_data()
    {
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("compact");
        QTest::addColumn<bool>("expands"); // whether compact maps back to this full position
        QTest::newRow("before both") << qint64(2) << qint64(2) << true;
        QTest::newRow("at the first") << qint64(4) << qint64(4) << true;
        QTest::newRow("inside the first") << qint64(6) << qint64(5) << false;
        QTest::newRow("after the first") << qint64(8) << qint64(5) << true;
        QTest::newRow("between") << qint64(10) << qint64(7) << true;
        QTest::newRow("at the second") << qint64(12) << qint64(9) << true;
        QTest::newRow("inside the second") << qint64(13) << qint64(10) << false;
        QTest::newRow("after both") << qint64(20) << qint64(13) << true;
        QTest::newRow("zero") << qint64(0) << qint64(0) << true;
    }
    void offsets()
    {
        QFETCH(qint64, full);
        QFETCH(qint64, compact);
        QFETCH(bool, expands);
        // Given out of order: both helpers order the spans themselves.
        const QList<MentionSpan> spans{span(12, 5, annLee), span(4, 4)};
        QCOMPARE(mentionCompactOffset(full, spans), compact);
        if (expands)
            QCOMPARE(mentionExpandedOffset(compact, spans), full);
    }

    void offsetsOutOfRange()
    {
        const QList<MentionSpan> spans{span(4, 4), span(12, 5)};
        QCOMPARE(mentionCompactOffset(-3, spans), 0);
        QCOMPARE(mentionExpandedOffset(-3, spans), 0);
        QCOMPARE(mentionCompactOffset(minRange, spans), 0);
        QCOMPARE(mentionExpandedOffset(maxRange, spans), maxRange);
        QCOMPARE(mentionCompactOffset(maxRange, spans), maxRange - 7);
        // Spans built by hand with absurd ranges do not wrap the arithmetic around.
        const QList<MentionSpan> absurd{span(minRange, maxRange), span(1, maxRange)};
        QVERIFY(mentionCompactOffset(5, absurd) >= 0);
        QVERIFY(mentionExpandedOffset(5, absurd) >= 0);
    }

    // The spans found in a text with emoji map to compact positions and back.
    void offsetsOfFoundSpans()
    {
        const QString text = grin + QStringLiteral(" @Ann Lee, @Ann!");
        const QList<MentionSpan> spans = mentionSpans(text, {ann, annLee});
        QCOMPARE(spans, (QList<MentionSpan>{span(3, 8, annLee), span(13, 4)}));
        // Compact text: grin, space, one unit, ", ", one unit, "!".
        QCOMPARE(mentionCompactOffset(text.size(), spans), 8);
        QCOMPARE(mentionExpandedOffset(8, spans), text.size());
        QCOMPARE(mentionCompactOffset(11, spans), 4);
        QCOMPARE(mentionExpandedOffset(6, spans), 13);
    }
};

QTEST_GUILESS_MAIN(TestMentions)
#include "tst_mentions.moc"
