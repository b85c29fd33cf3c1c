#include "updates/DebianVersion.h"

namespace VorlaShell {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool consistsOf(QStringView text, QStringView punctuation)
{
    for (const QChar c : text) {
        if (!isDigit(c) && !isAsciiLetter(c) && !punctuation.contains(c))
            return false;
    }
    return true;
}

// dpkg's weight of a character in the parts that are not digits: the end and digits first,
// "~" before everything (even the end), then letters, then the rest.
int order(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar c = text[at];
    if (isDigit(c))
        return 0;
    if (isAsciiLetter(c))
        return c.unicode();
    if (c == u'~')
        return -1;
    return c.unicode() + 256;
}

// dpkg's comparison of two upstream versions or two revisions: alternating runs of non-digits,
// compared character by character, and of digits, compared as numbers.
int compareParts(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !isDigit(a[i])) || (j < b.size() && !isDigit(b[j]))) {
            const int x = order(a, i);
            const int y = order(b, j);
            if (x != y)
                return x < y ? -1 : 1;
            ++i;
            ++j;
        }
        while (i < a.size() && a[i] == u'0')
            ++i;
        while (j < b.size() && b[j] == u'0')
            ++j;
        int firstDifference = 0;
        while (i < a.size() && j < b.size() && isDigit(a[i]) && isDigit(b[j])) {
            if (firstDifference == 0 && a[i] != b[j])
                firstDifference = a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
        // The longer number is the larger one.
        if (i < a.size() && isDigit(a[i]))
            return 1;
        if (j < b.size() && isDigit(b[j]))
            return -1;
        if (firstDifference != 0)
            return firstDifference;
    }
    return 0;
}

} // namespace

std::optional<DebianVersion> DebianVersion::parse(QStringView text)
{
    DebianVersion version;
    QStringView rest = text;
    if (const qsizetype colon = rest.indexOf(u':'); colon >= 0) {
        const QStringView epoch = rest.first(colon);
        // At most nine digits: any epoch dpkg takes that fits.
        if (epoch.isEmpty() || epoch.size() > 9)
            return std::nullopt;
        for (const QChar c : epoch) {
            if (!isDigit(c))
                return std::nullopt;
            version.epoch = version.epoch * 10 + quint32(c.unicode() - u'0');
        }
        rest = rest.sliced(colon + 1);
    }
    if (const qsizetype hyphen = rest.lastIndexOf(u'-'); hyphen >= 0) {
        version.revision = rest.sliced(hyphen + 1).toString();
        rest = rest.first(hyphen);
        if (version.revision.isEmpty() || !consistsOf(version.revision, u".+~"))
            return std::nullopt;
    }
    if (rest.isEmpty() || !isDigit(rest.front()) || !consistsOf(rest, u".-+~:"))
        return std::nullopt;
    version.upstream = rest.toString();
    return version;
}

int DebianVersion::compare(const DebianVersion& a, const DebianVersion& b)
{
    if (a.epoch != b.epoch)
        return a.epoch < b.epoch ? -1 : 1;
    if (const int upstream = compareParts(a.upstream, b.upstream); upstream != 0)
        return upstream;
    return compareParts(a.revision, b.revision);
}

} // namespace VorlaShell
