#include "text/MarkdownBlocks.h"

#include "text/TextLines.h"

#include <QChar>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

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

// Built once, with Unicode semantics: "\d" is any decimal digit (Nd); " +" stays U+0020 only.
const QRegularExpression& pattern(int which)
{
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^#{1,6} +"), options),
        QRegularExpression(QStringLiteral("^([-*_])\\1{2,}$"), options),
        QRegularExpression(QStringLiteral("^[-*+] +"), options),
        QRegularExpression(QStringLiteral("^\\d+[.)] +"), options),
    };
    return patterns[which];
}

enum Pattern { HeadingPattern, RulePattern, BulletPattern, OrderedPattern };

// The length of the pattern's match at the start of `line`, or none.
std::optional<qsizetype> matchedLength(Pattern which, QStringView line)
{
    const QRegularExpressionMatch match = pattern(which).match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.capturedLength(0);
}

char32_t firstCodePoint(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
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

class BlockParser {
public:
    void line(QStringView line)
    {
        const QStringView trimmed = trimmedInlineSpaces(line);
        if (trimmed.startsWith(u"```")) {
            if (m_code) {
                closeCode();
            } else {
                flush();
                m_code.emplace();
            }
            return;
        }
        if (m_code) {
            m_code->append(line.toString());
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
            m_paragraph.append(trimmed.toString());
    }

    QList<MarkdownBlock> finish()
    {
        if (m_code)
            closeCode();
        flush();
        return std::move(m_blocks);
    }

private:
    // A heading, rule, bullet, ordered or quote line; the first character decides which
    // expressions are worth trying, so plain lines never reach one.
    bool blockLine(QStringView trimmed)
    {
        const QChar first = trimmed.front();
        if (first == u'#') {
            if (const auto length = matchedLength(HeadingPattern, trimmed)) {
                const int level = int(trimmed.first(*length).count(u'#'));
                return append(MarkdownBlock::heading(level, trimmed.sliced(*length).toString()));
            }
        }
        if (first == u'-' || first == u'*' || first == u'_') {
            if (matchedLength(RulePattern, trimmed))
                return append(MarkdownBlock::rule());
        }
        if (first == u'-' || first == u'*' || first == u'+') {
            if (const auto length = matchedLength(BulletPattern, trimmed))
                return append(MarkdownBlock::bullet(trimmed.sliced(*length).toString()));
        }
        if (QChar::category(firstCodePoint(trimmed)) == QChar::Number_DecimalDigit) {
            if (const auto length = matchedLength(OrderedPattern, trimmed)) {
                QStringView marker = trimmed.first(*length);
                while (marker.endsWith(u' '))
                    marker.chop(1);
                return append(
                    MarkdownBlock::ordered(marker.toString(), trimmed.sliced(*length).toString()));
            }
        }
        if (first == u'>')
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
        m_blocks.append(MarkdownBlock::code(m_code->join(u'\n')));
        m_code.reset();
    }

    void flush()
    {
        if (!m_paragraph.isEmpty()) {
            m_blocks.append(MarkdownBlock::paragraph(m_paragraph.join(u' ')));
            m_paragraph.clear();
        }
        if (!m_table.isEmpty()) {
            m_blocks.append(MarkdownBlock::table(std::move(m_table)));
            m_table.clear();
        }
    }

    QList<MarkdownBlock> m_blocks;
    QStringList m_paragraph;
    QList<QStringList> m_table;
    std::optional<QStringList> m_code;
};

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(QStringView markdown)
{
    BlockParser parser;
    for (QStringView line : splitLines(markdown))
        parser.line(line);
    return parser.finish();
}

} // namespace VorlaCore
