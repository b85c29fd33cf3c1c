#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>

namespace VorlaCore {

namespace detail {

// The text of a path literal, checked while compiling.
template <std::size_t N>
struct PathLiteral {
    char text[N]{};

    constexpr PathLiteral(const char (&literal)[N]) { std::copy_n(literal, N, text); }

    // A path begins with "/" and carries no query or fragment: the request builder adds
    // query items, and a "?" in a path would be sent percent-encoded.
    constexpr bool isPath() const
    {
        if (N < 2 || text[0] != '/')
            return false;
        return std::none_of(text, text + N - 1, [](char c) { return c == '?' || c == '#'; });
    }
};

} // namespace detail

class APIPath;

namespace literals {
template <detail::PathLiteral literal>
requires(literal.isPath()) APIPath operator""_path();
} // namespace literals

// A path of the service API, relative to the origin. It always begins with "/": the only
// ways to make one are a checked literal ("/api/v1/me"_path) and appending to another path,
// so a path without its leading "/" does not compile.
class APIPath {
public:
    const QString& text() const { return m_text; }

    // This path followed by `suffix` unchanged; the suffix carries its own "/".
    APIPath appending(QStringView suffix) const { return APIPath(QString(m_text).append(suffix)); }

    bool operator==(const APIPath&) const = default;

private:
    explicit APIPath(QString text) : m_text(std::move(text)) {}

    template <detail::PathLiteral literal>
    requires(literal.isPath()) friend APIPath literals::operator""_path();

    QString m_text;
};

namespace literals {
template <detail::PathLiteral literal>
requires(literal.isPath()) APIPath operator""_path()
{
    return APIPath(QString::fromLatin1(literal.text, sizeof(literal.text) - 1));
}
} // namespace literals

} // namespace VorlaCore
