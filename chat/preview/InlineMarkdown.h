#pragma once

#include <QString>
#include <QStringView>

namespace RorUdad {

// The visible text of Markdown read with inline syntax only: emphasis, strong emphasis,
// strikethrough, code spans, links and images, autolinks, backslash escapes and character
// references lose their markup, while block syntax (headings, list and quote markers,
// fences, indentation) is left exactly as typed, and so is white space. The whole text is
// read as one paragraph, after CommonMark's inline rules (with the ~ strikethrough of
// GitHub's dialect). It never fails: whatever is not markup is text.
QString plainInlineText(QStringView markdown);

} // namespace RorUdad
