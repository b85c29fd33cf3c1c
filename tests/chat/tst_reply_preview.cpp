/*
 * Checks that ReplyPreview::text turns a chat message into one line of plain text: inline Markdown
 * is reduced, white space folded, the length limited, and a fixed sentence used when no text is
 * left. Each function ending in _data fills a table, and Qt Test runs the function with the
 * matching name once per row. A row's text becomes a ChatMessage through messageWith, and the
 * result is compared whole, so a stray space or marker fails the row. The last test builds its
 * long text itself and counts the clusters of the result.
 */
#include "preview/ReplyPreview.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace RorUdad;
using namespace Qt::StringLiterals;
using VorlaCore::ChatMessage;
using Media = ChatMessage::Conversation::Media;

namespace {

// Leaves the conversation record unset, which is the "no record" case of the fallbacks table.
ChatMessage messageWith(const QString& text)
{
    return ChatMessage{QStringLiteral("m1"),
                       QStringLiteral("out"),
                       text,
                       QStringLiteral("2024-05-16T09:41:27Z"),
                       {},
                       {},
                       {}};
}

// An empty list still gives a message with a conversation record, just one whose media list is
// empty. The fallbacks rows tell that apart from a message without a record.
ChatMessage messageWith(const QString& text, const QStringList& mimeTypes)
{
    ChatMessage message = messageWith(text);
    // The record has to exist before the lines below reach into it through the arrow.
    message.conversation.emplace();
    message.conversation->channel = QStringLiteral("web");
    for (const QString& type : mimeTypes) {
        message.conversation->media.append(Media{QStringLiteral("med"), std::nullopt, type, 10,
                                                 QStringLiteral("2024-05-17T09:41:27Z")});
    }
    return message;
}

// A single UTF-16 unit, which is why chopped(1) in the last test takes off exactly the ellipsis.
const QString ellipsis = QStringLiteral("\u2026");
// Three surrogate pairs and two joiners make eight UTF-16 units, so a limit counted in units or
// code points would cut inside it.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one cluster
const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
const QString thumbsUpDark = QStringLiteral("\U0001F44D\U0001F3FF");
const QString accented = QStringLiteral("e\u0301");

} // namespace

class ReplyPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void markdownReduced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        // Taking QString for both values keeps the streamed types equal to the column types, which
        // Qt Test checks when a row is filled.
        const auto row = [](const char* name, const QString& text, const QString& preview) {
            QTest::newRow(name) << text << preview;
        };
        row("strong", u"Done **now**, really"_s, u"Done now, really"_s);
        row("emphasis", u"*one* and _two_"_s, u"one and two"_s);
        row("strong emphasis", u"***both*** __strong__"_s, u"both strong"_s);
        row("strikethrough", u"~~gone~~ ~also~"_s, u"gone also"_s);
        // The inner stars survive because the content of a code span is taken literally.
        row("code span", u"Run `make *all*` now"_s, u"Run make *all* now"_s);
        row("code span with backticks", u"`` a`b ``"_s, u"a`b"_s);
        row("link", u"See [the docs](https://vorla.ai/docs \"Docs\") today"_s,
            u"See the docs today"_s);
        row("link with angle destination", u"[here](<a b.html>)"_s, u"here"_s);
        // Link text is reduced as well, so the bold markers go together with the brackets and the
        // destination.
        row("link with emphasis inside", u"[**bold** link](/x)"_s, u"bold link"_s);
        row("image", u"![a chart](chart.png)"_s, u"a chart"_s);
        row("autolink", u"Open <https://vorla.ai/x?y=1>"_s, u"Open https://vorla.ai/x?y=1"_s);
        row("e-mail autolink", u"Mail <me@vorla.ai>"_s, u"Mail me@vorla.ai"_s);
        // Decoded characters are plain text: the references around b end as <b> in the preview,
        // and 65 becomes A.
        row("character references", u"&amp; &lt;b&gt; &#65;&#x1F600; &copy;"_s,
            u"& <b> A\U0001F600 \u00a9"_s);
        // Zero, a surrogate and a value above U+10FFFF are no characters, so each one becomes
        // U+FFFD.
        row("invalid references", u"&#0; &#xD800; &#x110000;"_s, u"\uFFFD \uFFFD \uFFFD"_s);
        // An unknown name, a lone ampersand and a number without digits stay as typed.
        row("unknown reference", u"&bogus; & &#x;"_s, u"&bogus; & &#x;"_s);
        // An underscore between letters opens no emphasis, and neither does a star with a space on
        // both sides.
        row("intraword underscores", u"snake_case_name and 2 * 3 * 4"_s,
            u"snake_case_name and 2 * 3 * 4"_s);
        row("reference link without definition", u"[text][ref] and [alone]"_s,
            u"[text][ref] and [alone]"_s);
        row("raw HTML stays", u"<span>*x*</span>"_s, u"<span>x</span>"_s);
    }

    void markdownReduced()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    // Block markers stay in the preview and the line breaks between them become spaces. Inline
    // markup inside a block is still reduced, as the quote row shows.
    void blockSyntaxStaysLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        QTest::newRow("heading") << u"# Plan\n## Steps"_s << u"# Plan ## Steps"_s;
        QTest::newRow("setext heading") << u"Title\n====="_s << u"Title ====="_s;
        QTest::newRow("bullets") << u"- milk\n* eggs\n+ tea"_s << u"- milk * eggs + tea"_s;
        QTest::newRow("numbers") << u"1. first\n2) second"_s << u"1. first 2) second"_s;
        QTest::newRow("quote") << u"> quoted *text*"_s << u"> quoted text"_s;
        // The stars have white space on both sides, so they can neither open nor close emphasis.
        QTest::newRow("thematic break") << u"above\n***\nbelow"_s << u"above *** below"_s;
        QTest::newRow("indented code") << u"    let x = 1"_s << u"let x = 1"_s;
        QTest::newRow("link reference definition")
            << u"[a]: https://vorla.ai\n[a]"_s << u"[a]: https://vorla.ai [a]"_s;
        QTest::newRow("table") << u"| a | b |\n|---|---|"_s << u"| a | b | |---|---|"_s;
        QTest::newRow("unclosed fence") << u"```swift\nlet x"_s << u"```swift let x"_s;
    }

    void blockSyntaxStaysLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    void malformedMarkdown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        QTest::newRow("unclosed strong") << u"**bold"_s << u"**bold"_s;
        QTest::newRow("unclosed emphasis") << u"_lean"_s << u"_lean"_s;
        // A backtick without a partner is literal and starts no code span, so the emphasis behind
        // it is still reduced.
        QTest::newRow("unclosed code") << u"`open *em*"_s << u"`open em"_s;
        QTest::newRow("more closers") << u"a **b** **"_s << u"a b **"_s;
        QTest::newRow("stray brackets") << u"a ] b [ c"_s << u"a ] b [ c"_s;
        QTest::newRow("unclosed destination") << u"[a](b"_s << u"[a](b"_s;
        QTest::newRow("empty destination") << u"[a]()"_s << u"a"_s;
        // A space ends a bare destination, so this is no link. In angle brackets the space is
        // allowed, as the row "link with angle destination" shows.
        QTest::newRow("destination with space") << u"[a](b c)"_s << u"[a](b c)"_s;
        // Links do not nest: the inner one is reduced and the outer brackets and destination stay
        // as text.
        QTest::newRow("nested link") << u"[a [b](u1)](u2)"_s << u"[a b](u2)"_s;
        QTest::newRow("link in image") << u"![x [y](u)](v)"_s << u"x y"_s;
        // The code span runs from the first backtick to the second and holds "](u)", so the
        // opening bracket finds no partner and only the backticks disappear.
        QTest::newRow("code span wins over link") << u"[a`](u)`"_s << u"[a](u)"_s;
        QTest::newRow("balanced parentheses") << u"[a](f(x)) b"_s << u"a b"_s;
        // Three opening stars face three closing ones. The star after b takes one of the two
        // before it, and the last two close what is left.
        QTest::newRow("crossed markers") << u"*a **b* c**"_s << u"a b c"_s;
        // The double markers pair across the single star between them, which can then no longer
        // open anything, so the final star stays too.
        QTest::newRow("leftover marker") << u"**foo*bar**baz*"_s << u"foo*barbaz*"_s;
        // The first double marker could close as well as open. The lengths 1 and 2 add up to 3,
        // which forbids it to close the first star, so it pairs with the second double marker.
        QTest::newRow("rule of three") << u"*foo**bar**baz*"_s << u"foobarbaz"_s;
        QTest::newRow("long tilde run") << u"~~~x~~~"_s << u"~~~x~~~"_s;
    }

    void malformedMarkdown()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    // The C++ literals double each backslash: the first row's text is \*not em\* with single ones.
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        QTest::newRow("escaped stars") << u"\\*not em\\*"_s << u"*not em*"_s;
        QTest::newRow("escaped brackets") << u"\\[no link\\](u)"_s << u"[no link](u)"_s;
        // The first backslash escapes the second, so the star after them is live and the emphasis
        // is reduced.
        QTest::newRow("escaped backslash") << u"a\\\\*b*"_s << u"a\\b"_s;
        QTest::newRow("escaped backtick") << u"\\`a`"_s << u"`a`"_s;
        QTest::newRow("escaped reference") << u"\\&amp;"_s << u"&amp;"_s;
        // A backslash before a letter is no escape and stays, which keeps Windows paths readable.
        QTest::newRow("not punctuation") << u"C:\\dir\\q"_s << u"C:\\dir\\q"_s;
        QTest::newRow("hard line break") << u"one\\\ntwo"_s << u"one two"_s;
        QTest::newRow("trailing backslash") << u"end\\"_s << u"end\\"_s;
        QTest::newRow("no escape in code") << u"`\\*`"_s << u"\\*"_s;
    }

    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    void whiteSpaceFolded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        QTest::newRow("ends") << u"  hello  "_s << u"hello"_s;
        QTest::newRow("two lines") << u"first line\nsecond line"_s << u"first line second line"_s;
        QTest::newRow("blank lines") << u"\n\npara one\n\n\npara two\n"_s << u"para one para two"_s;
        QTest::newRow("tabs and CRLF") << u"a\t\tb\r\nc"_s << u"a b c"_s;
        // No-break space, em space, line separator, ideographic space and next line each fold to
        // an ordinary space.
        QTest::newRow("unicode spaces")
            << u"a\u00a0b\u2003c\u2028d\u3000e\u0085f"_s << u"a b c d e f"_s;
        QTest::newRow("zero-width space is not white space") << u"a\u200Bb"_s << u"a\u200Bb"_s;
        // Stars with spaces on their inner sides mark nothing and stay, while the link text is
        // folded and trimmed.
        QTest::newRow("spaces inside markup") << u"**  a  **  [ b\n c ](u)"_s << u"** a ** b c"_s;
        QTest::newRow("code span line ending") << u"`a\nb`"_s << u"a b"_s;
    }

    void whiteSpaceFolded()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    // The limit is 280 grapheme clusters, counted after markup is gone and white space is folded.
    // The ellipsis comes on top, so a cut preview has 281 clusters.
    void limit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");

        const QString a280(280, u'a');
        QTest::newRow("280 characters whole") << a280 << a280;
        QTest::newRow("281 characters cut") << a280 + u'b' << a280 + ellipsis;
        QTest::newRow("markup not counted") << u"**"_s + a280 + u"**"_s << a280;
        // 140 letters, one space for the three line breaks and 139 letters make exactly 280, so
        // nothing is cut.
        QTest::newRow("folded white space not counted")
            << u"  "_s + QString(140, u'a') + u"\n\n\n"_s + QString(139, u'b')
            << QString(140, u'a') + u' ' + QString(139, u'b');
        // 279 letters and the emoji are 280 clusters but 287 UTF-16 units, and the emoji is kept
        // whole.
        QTest::newRow("family emoji as the 280th")
            << QString(279, u'a') + family + u"xyz"_s << QString(279, u'a') + family + ellipsis;
        QTest::newRow("family emoji as the 281st") << a280 + family << a280 + ellipsis;
        QTest::newRow("280 flags whole") << flag.repeated(280) << flag.repeated(280);
        QTest::newRow("281 flags") << flag.repeated(281) << flag.repeated(280) + ellipsis;
        // The cut falls between the two thumbs, so the first one keeps its skin tone.
        QTest::newRow("skin tone modifier at the cut")
            << QString(279, u'a') + thumbsUpDark + thumbsUpDark
            << QString(279, u'a') + thumbsUpDark + ellipsis;
        QTest::newRow("combining marks")
            << accented.repeated(281) << accented.repeated(280) + ellipsis;
    }

    void limit()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(ReplyPreview::text(messageWith(text)), preview);
    }

    // withRecord chooses the messageWith overload, and mimeTypes counts for nothing when it is
    // false.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QString>("preview");

        const QString voice = QStringLiteral("Sent a voice message.");
        const QString photo = QStringLiteral("Sent a photo.");
        const QString attachment = QStringLiteral("Sent an attachment.");
        const QString plain = QStringLiteral("Your vorla sent a message.");

        QTest::newRow("voice") << u""_s << true << QStringList{u"audio/wav"_s} << voice;
        // Audio wins over an image wherever it stands in the list. The photo row shows the same
        // for an image behind another type.
        QTest::newRow("audio after image")
            << u""_s << true << QStringList{u"image/png"_s, u"audio/mpeg"_s} << voice;
        QTest::newRow("photo") << u""_s << true
                               << QStringList{u"application/pdf"_s, u"image/jpeg"_s} << photo;
        QTest::newRow("attachment")
            << u""_s << true << QStringList{u"application/pdf"_s} << attachment;
        // Types are matched with their case, so a capital letter makes this an ordinary
        // attachment.
        QTest::newRow("capital Audio")
            << u""_s << true << QStringList{u"Audio/wav"_s} << attachment;
        QTest::newRow("capital Image")
            << u""_s << true << QStringList{u"IMAGE/png"_s} << attachment;
        QTest::newRow("type without slash")
            << u""_s << true << QStringList{u"audio"_s} << attachment;
        QTest::newRow("record without media") << u""_s << true << QStringList{} << plain;
        QTest::newRow("no record") << u""_s << false << QStringList{} << plain;
        QTest::newRow("white space only")
            << u" \n\t\u00a0 "_s << true << QStringList{u"audio/wav"_s} << voice;
        // The reduced text decides, not the raw one: a blank code span, an empty link and an empty
        // image leave nothing, so the media is named instead.
        QTest::newRow("markup only")
            << u"` ` [](u) ![](i.png)"_s << true << QStringList{u"image/png"_s} << photo;
        QTest::newRow("text wins over media")
            << u"Listen"_s << true << QStringList{u"audio/wav"_s} << u"Listen"_s;
    }

    void fallbacks()
    {
        QFETCH(QString, text);
        QFETCH(bool, withRecord);
        QFETCH(QStringList, mimeTypes);
        QFETCH(QString, preview);
        const ChatMessage message = withRecord ? messageWith(text, mimeTypes) : messageWith(text);
        QCOMPARE(ReplyPreview::text(message), preview);
    }

    void longTextCutWithoutBreakingSurrogates()
    {
        // 64 KiB of mixed text: the cut lands on a cluster boundary and the result ends in
        // the ellipsis after exactly 280 clusters.
        QString text;
        while (text.size() < 32 * 1024)
            text += u"**wörd** "_s + family + flag + u" `c` [l](u) "_s;
        const QString preview = ReplyPreview::text(messageWith(text));
        QVERIFY(preview.endsWith(ellipsis));
        // A cut inside a surrogate pair would leave half of it behind and fail here.
        QVERIFY(preview.isValidUtf16());
        const QString body = preview.chopped(1);
        QVERIFY(text.simplified().size() > body.size());
        // The finder starts at position 0 and returns -1 once it is past the end, so each other
        // return closes one cluster.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, body);
        int count = 0;
        while (clusters.toNextBoundary() >= 0)
            ++count;
        QCOMPARE(count, ReplyPreview::maximumCharacters);
    }
};

// The tests only compute, so they run without an application object.
QTEST_APPLESS_MAIN(ReplyPreviewTest)
#include "tst_reply_preview.moc"
