// Markdown previews come from files anyone may write: the block parser and the direction
// test take any text without failing, and every block keeps the rules of its kind.

#include "text/MarkdownBlocks.h"
#include "text/TextDirection.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const MarkdownBlock& block : parseMarkdownBlocks(text)) {
        switch (block.kind) {
        case MarkdownBlock::Kind::Heading:
            if (block.level < 1 || block.level > 6)
                __builtin_trap();
            break;
        case MarkdownBlock::Kind::Table:
            if (block.rows.isEmpty())
                __builtin_trap();
            break;
        case MarkdownBlock::Kind::Paragraph:
            if (block.text.isEmpty())
                __builtin_trap();
            break;
        default:
            break;
        }
    }
    (void)TextDirection::isRightToLeft(text);
    return 0;
}
