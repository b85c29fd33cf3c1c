#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace VorlaCore {

// One display block of a Markdown text. Inline formatting (emphasis, links, code spans)
// stays in the texts as written.
struct MarkdownBlock {
    enum class Kind { Heading, Paragraph, Bullet, Ordered, Quote, Code, Table, Rule };

    Kind kind = Kind::Paragraph;
    int level = 0;                // Heading: 1 to 6
    QString marker = {};          // Ordered: the number with its "." or ")", as written
    QString text = {};            // every kind but Table and Rule
    QList<QStringList> rows = {}; // Table: the cells of each row, separator rows left out

    static MarkdownBlock heading(int level, QString text);
    static MarkdownBlock paragraph(QString text);
    static MarkdownBlock bullet(QString text);
    static MarkdownBlock ordered(QString marker, QString text);
    static MarkdownBlock quote(QString text);
    static MarkdownBlock code(QString text);
    static MarkdownBlock table(QList<QStringList> rows);
    static MarkdownBlock rule();

    bool operator==(const MarkdownBlock&) const = default;
};

} // namespace VorlaCore

// Every member is relocatable, so a list moves blocks as bytes when it grows or shrinks.
Q_DECLARE_TYPEINFO(VorlaCore::MarkdownBlock, Q_RELOCATABLE_TYPE);

namespace VorlaCore {

// The blocks of a Markdown text, line by line, in order. Knows headings, paragraphs, single
// bullet, ordered and quote lines, fenced code, pipe tables and rules; drops HTML and image
// lines. Every line break ends a line, "\r\n" once: a file saved on Windows reads as it
// looks. Linear in the text's length. Never fails.
QList<MarkdownBlock> parseMarkdownBlocks(QStringView markdown);

} // namespace VorlaCore
