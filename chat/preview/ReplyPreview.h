#pragma once

#include "wire/ChatMessage.h"

#include <QString>

namespace RorUdad {

// The one-line plain text of an assistant's message that a reply notification shows.
class ReplyPreview {
public:
    ReplyPreview() = delete;

    // Longest preview in user-perceived characters, before the ellipsis.
    static constexpr int maximumCharacters = 280;

    // The message's text without inline Markdown, on one line, cut after 280 characters
    // with "…"; for a message without visible text, a sentence naming its attachment.
    static QString text(const VorlaCore::ChatMessage& message);
};

} // namespace RorUdad
