/*
 * Turns inline Markdown into the plain text a reader would see. Reader moves through the input
 * from left to right; its handlers advance i past what they consume and append to nodes, where
 * delimiter runs and opening brackets get nodes of their own so that they can be shortened or
 * emptied later. Emphasis inside a link is resolved as soon as the link closes, the rest when the
 * input ends, and only then are the nodes joined. Markup that finds no partner stays as typed.
 */
#include "preview/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace RorUdad {

namespace {

// The four ASCII ranges around the digits and letters. Backslash escapes and the flanking rules
// share this set.
bool isAsciiPunctuation(char32_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Expects a character that has passed a digit test. Setting bit 0x20 lowers the case: 'B' is 0x42,
// becomes 0x62, and 0x62 - 0x61 + 10 gives 11.
int hexValue(char16_t c)
{
    if (c <= u'9')
        return c - u'0';
    return (c | 0x20) - u'a' + 10;
}

// Flanking rules look at whole code points; the ends of the text count as white space.
struct Neighbour {
    bool space = true;
    bool punctuation = false;
};

Neighbour classify(char32_t c)
{
    if (QChar::isSpace(c))
        return {true, false};
    if (isAsciiPunctuation(c))
        return {false, true};
    // Symbols count as punctuation too, so a run beside a euro sign is judged like one beside a
    // full stop.
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return {false, true};
    default:
        return {false, false};
    }
}

// The few named character references that chat text uses; an unknown name stays as typed.
constexpr std::array<std::pair<std::u16string_view, char16_t>, 18> namedEntities{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", u'\u00a0'},
    {u"copy", u'\u00a9'},
    {u"reg", u'\u00ae'},
    {u"trade", u'\u2122'},
    {u"hellip", u'\u2026'},
    {u"mdash", u'\u2014'},
    {u"ndash", u'\u2013'},
    {u"lsquo", u'\u2018'},
    {u"rsquo", u'\u2019'},
    {u"ldquo", u'\u201c'},
    {u"rdquo", u'\u201d'},
    {u"laquo", u'\u00ab'},
    {u"raquo", u'\u00bb'},
}};

// Good for a single read() over a text that must outlive it, as only a view is held. Nodes and
// delimiters are never erased, so the indices that delimiters and brackets keep stay valid while
// both vectors grow.
class Reader {
public:
    explicit Reader(QStringView text) : s(text), n(text.size()) {}

    QString read()
    {
        // Every branch has to move i forward, or the loop would not end.
        while (i < n) {
            const char16_t c = s[i].unicode();
            switch (c) {
            case u'\\':
                backslash();
                break;
            case u'`':
                codeSpan();
                break;
            case u'*':
            case u'_':
            case u'~':
                delimiterRun(c);
                break;
            case u'[':
                openBracket(i, 1, false);
                break;
            case u'!':
                if (i + 1 < n && s[i + 1] == u'[')
                    openBracket(i, 2, true);
                else
                    appendText(s.mid(i++, 1));
                break;
            case u']':
                closeBracket();
                break;
            case u'<':
                autolink();
                break;
            case u'&':
                characterReference();
                break;
            default:
                plainRun();
                break;
            }
        }
        // A bottom of -1 covers the whole delimiter list. This must come before the joining,
        // because it cuts matched markup out of the nodes.
        processEmphasis(-1);

        QString out;
        qsizetype size = 0;
        for (const QString& node : nodes)
            size += node.size();
        out.reserve(size);
        for (const QString& node : nodes)
            out += node;
        return out;
    }

private:
    // One run of *, _ or ~. `count` is what is left of the run after matches, while `original`
    // keeps its first length for the rule of three. `prev` and `next` are indices into
    // `delimiters`, -1 at either end of the list.
    struct Delimiter {
        int node;
        char16_t ch;
        int count;
        int original;
        bool canOpen;
        bool canClose;
        int prev = -1;
        int next = -1;
    };

    // `active` turns false once a later link has closed inside this bracket. The entry stays on
    // the stack all the same, so that its own ']' still pairs with it.
    struct Bracket {
        int node;
        int delimiterBottom; // the last delimiter before the bracket, or -1
        bool image;
        bool active = true;
    };

    // Plain text joins the last node unless that node is markup that may still vanish.
    void appendText(QStringView text)
    {
        if (!lastIsText || nodes.empty()) {
            nodes.emplace_back();
            lastIsText = true;
        }
        nodes.back() += text;
    }

    int appendMarkup(QStringView text)
    {
        nodes.emplace_back(text.toString());
        lastIsText = false;
        return int(nodes.size()) - 1;
    }

    // The characters that stop the run must be the ones read() handles in cases of their own. One
    // listed only here would come straight back to this method without moving i.
    void plainRun()
    {
        const qsizetype start = i;
        while (i < n) {
            switch (s[i].unicode()) {
            case u'\\':
            case u'`':
            case u'*':
            case u'_':
            case u'~':
            case u'[':
            case u'!':
            case u']':
            case u'<':
            case u'&':
                appendText(s.mid(start, i - start));
                return;
            default:
                ++i;
            }
        }
        appendText(s.mid(start, i - start));
    }

    void backslash()
    {
        // The escaped character is appended as text and skipped, so "\*" yields a star that cannot
        // open emphasis.
        if (i + 1 < n && isAsciiPunctuation(s[i + 1].unicode())) {
            appendText(s.mid(i + 1, 1));
            i += 2;
        } else if (i + 1 < n && s[i + 1] == u'\n') {
            appendText(u"\n"); // a hard line break
            i += 2;
        } else {
            // Before any other character, or at the end of the text, the backslash itself is kept
            // and the next character is read as usual.
            appendText(s.mid(i++, 1));
        }
    }

    qsizetype runLength(qsizetype from, char16_t c) const
    {
        qsizetype end = from;
        while (end < n && s[end] == c)
            ++end;
        return end - from;
    }

    // Only a run of exactly the opener's length closes the span: in "``a`b``" the single backtick
    // is passed over and the content is "a`b".
    void codeSpan()
    {
        const qsizetype length = runLength(i, u'`');
        const qsizetype contentStart = i + length;
        // A length that has already failed is not searched for again, which saves a scan to the
        // end for each further unmatched run.
        if (std::find(lengthsWithoutCloser.cbegin(), lengthsWithoutCloser.cend(), length) ==
            lengthsWithoutCloser.cend()) {
            for (qsizetype j = contentStart; j < n;) {
                if (s[j] != u'`') {
                    ++j;
                    continue;
                }
                const qsizetype closer = runLength(j, u'`');
                if (closer == length) {
                    appendCode(s.mid(contentStart, j - contentStart));
                    i = j + closer;
                    return;
                }
                // Skips the whole run, so that part of a longer one cannot pass for a closer.
                j += closer;
            }
            // No run of this length follows here, so none follows any later opener either.
            lengthsWithoutCloser.push_back(length);
        }
        // Only the backticks become text; what follows them is still read as Markdown.
        appendText(s.mid(i, length));
        i = contentStart;
    }

    void appendCode(QStringView content)
    {
        QString code = content.toString();
        code.replace(u'\n', u' ');
        const bool allSpaces =
            std::all_of(code.cbegin(), code.cend(), [](QChar ch) { return ch == u' '; });
        // One space is dropped from each side, which lets a span begin or end with a backtick: "``
        // `x` ``" shows "`x`". Content of spaces alone is kept whole.
        if (!allSpaces && code.size() >= 2 && code.front() == u' ' && code.back() == u' ')
            code = code.mid(1, code.size() - 2);
        appendText(code);
    }

    // Joins a surrogate pair, so that a character outside the basic plane is classified as itself
    // and not by one half.
    char32_t codePointBefore(qsizetype at) const
    {
        if (at <= 0)
            return U' ';
        const QChar low = s[at - 1];
        if (low.isLowSurrogate() && at >= 2 && s[at - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(s[at - 2], low);
        return low.unicode();
    }

    char32_t codePointAt(qsizetype at) const
    {
        if (at >= n)
            return U' ';
        const QChar high = s[at];
        if (high.isHighSurrogate() && at + 1 < n && s[at + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(high, s[at + 1]);
        return high.unicode();
    }

    void delimiterRun(char16_t c)
    {
        const qsizetype length = runLength(i, c);
        const Neighbour before = classify(codePointBefore(i));
        const Neighbour after = classify(codePointAt(i + length));
        // In "a *b" the star has a space before it and a letter after it, so it is left-flanking
        // only and can open but not close.
        const bool left =
            !after.space && (!after.punctuation || before.space || before.punctuation);
        const bool right =
            !before.space && (!before.punctuation || after.space || after.punctuation);
        bool canOpen = left;
        bool canClose = right;
        // Underscores inside a word do nothing: in "snake_case" the run flanks both ways with no
        // punctuation beside it, so it can neither open nor close. A star in the same place could
        // do both.
        if (c == u'_') {
            canOpen = left && (!right || before.punctuation);
            canClose = right && (!left || after.punctuation);
        }
        const QStringView run = s.mid(i, length);
        i += length;
        if (c == u'~' && length > 2) {
            appendText(run); // only ~ and ~~ strike through
            return;
        }
        const int node = appendMarkup(run);
        if (!canOpen && !canClose)
            return;
        // Ids grow in list order. processEmphasis relies on this when it compares ids with
        // `bottom` to tell what lies inside a link.
        const int id = int(delimiters.size());
        delimiters.push_back({node, c, int(length), int(length), canOpen, canClose, tail, -1});
        if (tail >= 0)
            delimiters[tail].next = id;
        tail = id;
    }

    // Takes the entry out of the list but leaves it in the vector with its own links unchanged, so
    // a walk that has just unlinked an entry can still follow its `prev`.
    void unlink(int id)
    {
        Delimiter& d = delimiters[id];
        if (d.prev >= 0)
            delimiters[d.prev].next = d.next;
        if (d.next >= 0)
            delimiters[d.next].prev = d.prev;
        if (tail == id)
            tail = d.prev;
    }

    static int kindIndex(char16_t c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

    // CommonMark's "process emphasis" over the delimiters after `bottom`.
    void processEmphasis(int bottom)
    {
        // Lower bounds for the opener search, kept by character, closer length modulo 3 and
        // whether the closer can also open. A failed search raises its bound, and later closers of
        // the same sort do not go over the same openers again.
        int openersBottom[3][3][2];
        for (auto& byKind : openersBottom) {
            for (auto& byLength : byKind)
                byLength[0] = byLength[1] = bottom;
        }

        // Walks back to the first delimiter after `bottom`. If the tail itself is not above it,
        // there is nothing to do.
        int current = tail;
        while (current >= 0 && delimiters[current].prev > bottom)
            current = delimiters[current].prev;
        if (current >= 0 && current <= bottom)
            current = -1;

        while (current >= 0) {
            Delimiter& closer = delimiters[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            int& openerBottom =
                openersBottom[kindIndex(closer.ch)][closer.original % 3][closer.canOpen ? 1 : 0];
            int opener = closer.prev;
            bool found = false;
            while (opener > bottom && opener > openerBottom) {
                const Delimiter& o = delimiters[opener];
                if (o.ch == closer.ch && o.canOpen) {
                    if (closer.ch == u'~') {
                        // Tildes pair only in equal numbers: "~~a~" stays as typed.
                        found = o.count == closer.count;
                    } else {
                        // The rule of three: if either run could both open and close, lengths that
                        // add up to a multiple of 3 do not pair unless both are multiples
                        // themselves. In "*foo**bar*" the inner pair of stars (1 + 2 = 3) cannot
                        // close the first star; the last star does, leaving "foo**bar".
                        const bool oddMatch = (o.canClose || closer.canOpen) &&
                                              (o.original + closer.original) % 3 == 0 &&
                                              !(o.original % 3 == 0 && closer.original % 3 == 0);
                        found = !oddMatch;
                    }
                    if (found)
                        break;
                }
                opener = o.prev;
            }

            if (!found) {
                // Nothing below this closer fits one of its sort. If it can open, it stays listed
                // for later closers; otherwise it is of no more use.
                openerBottom = closer.prev;
                const int next = closer.next;
                if (!closer.canOpen)
                    unlink(current);
                current = next;
                continue;
            }

            Delimiter& o = delimiters[opener];
            // Takes two characters when both runs have them, otherwise one. "***a**" uses two on
            // each side and shows "*a", with the spare star kept as text.
            const int use = closer.ch == u'~'                     ? closer.count
                            : (closer.count >= 2 && o.count >= 2) ? 2
                                                                  : 1;
            o.count -= use;
            closer.count -= use;
            nodes[o.node].chop(use);
            nodes[closer.node].chop(use);
            // Delimiters between the pair can no longer match anything outside it. They leave the
            // list, but their characters stay in the text.
            for (int between = closer.prev; between != opener; between = delimiters[between].prev)
                unlink(between);
            if (o.count == 0)
                unlink(opener);
            // A closer with characters left remains current and looks for another opener:
            // "***a***" pairs two stars first and the last one on the next pass.
            if (closer.count == 0) {
                const int next = closer.next;
                unlink(current);
                current = next;
            }
        }

        // Whatever is left above the bottom is plain text now.
        while (tail > bottom)
            unlink(tail);
    }

    // Records the current tail as the bracket's bottom, so that closing the link resolves only the
    // delimiters that came after it.
    void openBracket(qsizetype at, qsizetype length, bool image)
    {
        const int node = appendMarkup(s.mid(at, length));
        brackets.push_back({node, tail, image});
        i = at + length;
    }

    void closeBracket()
    {
        if (brackets.empty()) {
            appendText(s.mid(i++, 1));
            return;
        }
        const Bracket opener = brackets.back();
        brackets.pop_back();
        qsizetype end = 0;
        // The bracket has been popped even when this fails, so a ']' uses up its '[' whether or
        // not a link comes of it. Both characters then stay visible.
        if (!opener.active || !inlineLinkTail(i + 1, end)) {
            // Without reference definitions, [text][label] and [text] stay as typed.
            appendText(s.mid(i++, 1));
            return;
        }
        // Done before any later delimiter is read, so emphasis opened inside the link text cannot
        // close outside it.
        processEmphasis(opener.delimiterBottom);
        // Emptied and not erased, since other entries refer to nodes by index.
        nodes[opener.node].clear();
        // In "[a [b](x) c](y)" the inner link wins and the result is "[a b c](y)". Image brackets
        // are left active, because an image's text may hold a link.
        if (!opener.image) {
            // A link holds no other link: earlier brackets can no longer open one.
            for (Bracket& earlier : brackets) {
                if (!earlier.image)
                    earlier.active = false;
            }
        }
        lastIsText = false;
        i = end;
    }

    // Skips spaces and tabs and at most one line ending.
    qsizetype skipLinkSpace(qsizetype at) const
    {
        bool lineEnding = false;
        while (at < n) {
            const char16_t c = s[at].unicode();
            if (c == u' ' || c == u'\t') {
                ++at;
            } else if (c == u'\n' && !lineEnding) {
                lineEnding = true;
                ++at;
            } else {
                break;
            }
        }
        return at;
    }

    // "(destination "title")" after a closing bracket; `end` is set past the ')'.
    bool inlineLinkTail(qsizetype at, qsizetype& end) const
    {
        // `end` is written only on success. Destination and title may both be missing, so "[a]()"
        // shows "a".
        if (at >= n || s[at] != u'(')
            return false;
        at = skipLinkSpace(at + 1);
        // The form in angle brackets may contain spaces but no line ending. A backslash takes the
        // next character with it, so an escaped '>' does not end it.
        if (at < n && s[at] == u'<') {
            ++at;
            while (at < n && s[at] != u'>') {
                if (s[at] == u'\n' || s[at] == u'<')
                    return false;
                at += (s[at] == u'\\' && at + 1 < n) ? 2 : 1;
            }
            if (at >= n)
                return false;
            ++at;
        } else {
            // A bare destination may hold balanced parentheses: in "(/a_(b))" the first ')' brings
            // the depth back to 0 and the second ends the link. Nesting deeper than 32 is refused.
            int depth = 0;
            while (at < n) {
                const char16_t c = s[at].unicode();
                if (c <= u' ' || c == 0x7f)
                    break;
                if (c == u'\\' && at + 1 < n && isAsciiPunctuation(s[at + 1].unicode())) {
                    at += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32)
                        return false;
                } else if (c == u')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
                ++at;
            }
            if (depth != 0)
                return false;
        }
        const qsizetype afterDestination = at;
        at = skipLinkSpace(at);
        // A title needs white space before it; without any, the check for ')' below fails on the
        // quote.
        if (at > afterDestination && at < n && (s[at] == u'"' || s[at] == u'\'' || s[at] == u'(')) {
            const char16_t close = s[at] == u'(' ? u')' : s[at].unicode();
            const char16_t open = s[at].unicode();
            ++at;
            while (at < n && s[at] != close) {
                if (open == u'(' && s[at] == u'(')
                    return false;
                at += (s[at] == u'\\' && at + 1 < n) ? 2 : 1;
            }
            if (at >= n)
                return false;
            at = skipLinkSpace(at + 1);
        }
        if (at >= n || s[at] != u')')
            return false;
        end = at + 1;
        return true;
    }

    // <scheme:...> and <address@domain> show their target; anything else keeps its '<'.
    void autolink()
    {
        const qsizetype start = i + 1;
        qsizetype at = start;
        // Lets the count reach 33, so that a scheme longer than 32 characters fails the length
        // test below instead of being cut short.
        while (at < n && at - start <= 32 &&
               (isAsciiAlnum(s[at].unicode()) || s[at] == u'+' || s[at] == u'.' || s[at] == u'-'))
            ++at;
        const qsizetype schemeLength = at - start;
        if (schemeLength >= 2 && schemeLength <= 32 && s[start].isLetter() &&
            s[start].unicode() < 0x80 && at < n && s[at] == u':') {
            ++at;
            while (at < n && s[at] != u'>' && s[at] != u'<' && s[at].unicode() > u' ')
                ++at;
            if (at < n && s[at] == u'>') {
                appendText(s.mid(start, at - start));
                i = at + 1;
                return;
            }
        }
        // 0 can stand for failure because the '>' comes after the '<' and so is never at position
        // 0. For "<a@b>" at the start of the text, the end is 4 and "a@b" is shown.
        if (const qsizetype end = emailAutolinkEnd(start)) {
            appendText(s.mid(start, end - start));
            i = end + 1;
            return;
        }
        // Only the '<' is taken, so something like "<b>" stays visible and its inside is read as
        // usual.
        appendText(s.mid(i++, 1));
    }

    // The position of the closing '>' of an e-mail autolink starting at `start`, or 0.
    qsizetype emailAutolinkEnd(qsizetype start) const
    {
        static constexpr std::u16string_view localExtra = u".!#$%&'*+/=?^_`{|}~-";
        qsizetype at = start;
        while (at < n && (isAsciiAlnum(s[at].unicode()) ||
                          localExtra.find(s[at].unicode()) != std::u16string_view::npos))
            ++at;
        if (at == start || at >= n || s[at] != u'@')
            return 0;
        ++at;
        for (;;) {
            const qsizetype label = at;
            // A domain label has at most 63 characters and must begin and end with a letter or
            // digit. After a longer one the next character is neither '.' nor '>', and the address
            // is refused.
            while (at < n && at - label < 63 && (isAsciiAlnum(s[at].unicode()) || s[at] == u'-'))
                ++at;
            if (at == label || !isAsciiAlnum(s[label].unicode()) ||
                !isAsciiAlnum(s[at - 1].unicode()))
                return 0;
            if (at < n && s[at] == u'.') {
                ++at;
                continue;
            }
            return at < n && s[at] == u'>' ? at : 0;
        }
    }

    void characterReference()
    {
        qsizetype at = i + 1;
        if (at < n && s[at] == u'#') {
            ++at;
            const bool hex = at < n && (s[at] == u'x' || s[at] == u'X');
            if (hex)
                ++at;
            const qsizetype digits = at;
            char32_t value = 0;
            // At most 6 hex or 7 decimal digits, so the value cannot overflow. With one digit
            // more, the next character is not ';' and the reference stays as typed.
            while (at < n && at - digits < (hex ? 6 : 7) &&
                   (hex ? isHexDigit(s[at].unicode()) : s[at].isDigit() && s[at] < u'\x80')) {
                value = value * (hex ? 16 : 10) + char32_t(hexValue(s[at].unicode()));
                ++at;
            }
            if (at > digits && at < n && s[at] == u';') {
                // NUL, surrogates and values beyond Unicode become the replacement character.
                if (value == 0 || value > 0x10ffff || QChar::isSurrogate(value))
                    value = 0xfffd;
                const char32_t one[1] = {value};
                // The decoded character goes in as text and is not read again: "&#42;" gives a
                // star that cannot start emphasis. Values above 0xffff become a surrogate pair.
                appendText(QString::fromUcs4(one, 1));
                i = at + 1;
                return;
            }
        } else {
            while (at < n && at - i <= 32 && isAsciiAlnum(s[at].unicode()))
                ++at;
            if (at < n && s[at] == u';') {
                const QStringView name = s.mid(i + 1, at - i - 1);
                for (const auto& [entity, character] : namedEntities) {
                    // The match is exact and respects case, so "&AMP;" is left as typed.
                    if (name == QStringView(entity.data(), qsizetype(entity.size()))) {
                        appendText(QStringView(&character, 1));
                        i = at + 1;
                        return;
                    }
                }
            }
        }
        appendText(s.mid(i++, 1));
    }

    QStringView s;
    qsizetype n;
    qsizetype i = 0;
    std::vector<QString> nodes;
    // Tells appendText whether it may extend the last node; false after markup, which must keep a
    // node to itself.
    bool lastIsText = false;
    std::vector<Delimiter> delimiters;
    // The last delimiter still in the list, or -1 when the list is empty; not always the last one
    // in the vector.
    int tail = -1;
    std::vector<Bracket> brackets;
    std::vector<qsizetype> lengthsWithoutCloser;
};

} // namespace

// The view has to stay valid only during the call, as the result owns its text. Empty input gives
// an empty string.
QString plainInlineText(QStringView markdown)
{
    return Reader(markdown).read();
}

} // namespace RorUdad
