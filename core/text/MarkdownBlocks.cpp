#include "text/MarkdownBlocks.h"

#include "text/TextLines.h"

#include <QChar>

#include <algorithm>
#include <optional>
#include <utility>

namespace VorlaCore {

MarkdownBlock MarkdownBlock::heading(int level, QString text)
{
    return {.kind = Kind::Heading, .level = level, .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::paragraph(QString text)
{
    return {.kind = Kind::Paragraph, .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::bullet(QString text)
{
    return {.kind = Kind::Bullet, .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::ordered(QString marker, QString text)
{
    return {.kind = Kind::Ordered, .marker = std::move(marker), .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::quote(QString text)
{
    return {.kind = Kind::Quote, .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::code(QString text)
{
    return {.kind = Kind::Code, .text = std::move(text)};
}

MarkdownBlock MarkdownBlock::table(QList<QStringList> rows)
{
    return {.kind = Kind::Table, .rows = std::move(rows)};
}

MarkdownBlock MarkdownBlock::rule()
{
    return {.kind = Kind::Rule};
}

namespace {

// The code point at `at` and how many UTF-16 units it takes; a lone surrogate stands as itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[at], text[at + 1]), 2};
    return {text[at].unicode(), 1};
}

// The number of blanks (U+0020 only) from `at` on.
qsizetype blanksAt(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == u' ')
        ++end;
    return end - at;
}

// The line forms, each read from the start of a trimmed line in one pass. "\d" is any
// decimal digit (Nd), and the gaps are blanks (U+0020) only.

// "#{1,6} +": the number of hashes and the length of the match.
std::optional<std::pair<int, qsizetype>> headingPrefix(QStringView line)
{
    const qsizetype hashes = std::min(line.size(), qsizetype(7));
    qsizetype level = 0;
    while (level < hashes && line[level] == u'#')
        ++level;
    if (level < 1 || level > 6)
        return std::nullopt;
    const qsizetype blanks = blanksAt(line, level);
    if (blanks == 0)
        return std::nullopt;
    return std::pair{int(level), level + blanks};
}

// "([-*_])\1{2,}": three or more of one of these characters, and nothing else.
bool isRule(QStringView line)
{
    const QChar first = line.front();
    if (line.size() < 3 || (first != u'-' && first != u'*' && first != u'_'))
        return false;
    return std::all_of(line.begin(), line.end(), [first](QChar c) { return c == first; });
}

// "[-*+] +": the length of the match.
std::optional<qsizetype> bulletPrefix(QStringView line)
{
    const QChar first = line.front();
    if (first != u'-' && first != u'*' && first != u'+')
        return std::nullopt;
    const qsizetype blanks = blanksAt(line, 1);
    if (blanks == 0)
        return std::nullopt;
    return 1 + blanks;
}

// "\d+[.)] +": the length of the marker (the digits and their "." or ")") and of the match.
std::optional<std::pair<qsizetype, qsizetype>> orderedPrefix(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size()) {
        const auto [c, width] = codePointAt(line, at);
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            break;
        at += width;
    }
    if (at == 0 || at == line.size() || (line[at] != u'.' && line[at] != u')'))
        return std::nullopt;
    const qsizetype marker = at + 1;
    const qsizetype blanks = blanksAt(line, marker);
    if (blanks == 0)
        return std::nullopt;
    return std::pair{marker, marker + blanks};
}

bool isSeparatorCell(const QString& cell)
{
    return !cell.isEmpty() &&
           std::all_of(cell.begin(), cell.end(), [](QChar c) { return c == u'-' || c == u':'; });
}

QStringList tableCells(QStringView row)
{
    qsizetype begin = 0;
    qsizetype end = row.size();
    while (begin < end && row[begin] == u'|')
        ++begin;
    while (end > begin && row[end - 1] == u'|')
        --end;
    QStringList cells;
    for (QStringView cell : row.sliced(begin, end - begin).split(u'|'))
        cells.append(trimmedInlineSpaces(cell).toString());
    return cells;
}

// The pieces joined by `separator`, in one allocation.
QString joined(const QList<QStringView>& pieces, QChar separator)
{
    qsizetype size = pieces.isEmpty() ? 0 : pieces.size() - 1;
    for (QStringView piece : pieces)
        size += piece.size();
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += separator;
        text += pieces[i];
    }
    return text;
}

// Works through the lines once. Pending paragraph and code lines are views of the text,
// which outlives the parse, so a line is copied only into the block that shows it. The list
// grows as blocks come (its elements are relocatable, so a growth moves them as bytes) and
// keeps the room its growth made, less than as much again as it holds: counting the lines
// first, to make room once, read a large text twice, from memory rather than the caches, and
// trimming the list afterwards copied every block again.
class BlockParser {
public:
    void line(QStringView line)
    {
        const QStringView trimmed = trimmedInlineSpaces(line);
        if (trimmed.startsWith(u"```")) {
            if (m_codeOpen) {
                closeCode();
            } else {
                flush();
                m_codeOpen = true;
            }
            return;
        }
        if (m_codeOpen) {
            m_code.append(line);
            return;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(u'<') || trimmed.startsWith(u"![")) {
            flush();
            return;
        }
        if (trimmed.startsWith(u'|')) {
            if (!m_paragraph.isEmpty())
                flush();
            QStringList cells = tableCells(trimmed);
            if (!std::all_of(cells.cbegin(), cells.cend(), isSeparatorCell))
                m_table.append(std::move(cells));
            return;
        }
        if (!m_table.isEmpty())
            flush();
        if (!blockLine(trimmed))
            m_paragraph.append(trimmed);
    }

    QList<MarkdownBlock> finish()
    {
        if (m_codeOpen)
            closeCode();
        flush();
        return std::move(m_blocks);
    }

private:
    // A heading, rule, bullet, ordered or quote line.
    bool blockLine(QStringView trimmed)
    {
        if (const auto heading = headingPrefix(trimmed)) {
            const auto [level, length] = *heading;
            return append(MarkdownBlock::heading(level, trimmed.sliced(length).toString()));
        }
        if (isRule(trimmed))
            return append(MarkdownBlock::rule());
        if (const auto length = bulletPrefix(trimmed))
            return append(MarkdownBlock::bullet(trimmed.sliced(*length).toString()));
        if (const auto ordered = orderedPrefix(trimmed)) {
            const auto [marker, length] = *ordered;
            return append(MarkdownBlock::ordered(trimmed.first(marker).toString(),
                                                 trimmed.sliced(length).toString()));
        }
        if (trimmed.front() == u'>')
            return append(MarkdownBlock::quote(trimmedInlineSpaces(trimmed.sliced(1)).toString()));
        return false;
    }

    bool append(MarkdownBlock block)
    {
        flush();
        m_blocks.append(std::move(block));
        return true;
    }

    void closeCode()
    {
        m_blocks.append(MarkdownBlock::code(joined(m_code, u'\n')));
        m_code.clear();
        m_codeOpen = false;
    }

    void flush()
    {
        if (!m_paragraph.isEmpty()) {
            m_blocks.append(MarkdownBlock::paragraph(joined(m_paragraph, u' ')));
            m_paragraph.clear();
        }
        if (!m_table.isEmpty()) {
            m_blocks.append(MarkdownBlock::table(std::move(m_table)));
            m_table.clear();
        }
    }

    QList<MarkdownBlock> m_blocks;
    QList<QStringView> m_paragraph;
    QList<QStringList> m_table;
    bool m_codeOpen = false;
    QList<QStringView> m_code;
};

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(QStringView markdown)
{
    BlockParser parser;
    forEachLine(markdown, CrLf::OneBreak, [&parser](QStringView line) { parser.line(line); });
    return parser.finish();
}

} // namespace VorlaCore
