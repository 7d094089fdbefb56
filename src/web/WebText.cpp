/*
 * Implements the shared text helpers on top of Text's byte access: the case-insensitive searches
 * compare byte by byte with ASCII folding, while a case-sensitive FindText hands over to
 * Text::Find. TextBetween, TextLeftOf and TextAfterLast build on FindText and FindTextReverse, and
 * the header, cookie and URL routines are composed from those cuts together with Split and
 * Replaced. Positions travel between the routines 1-based and become 0-based offsets only where
 * Mid or Left cuts the text.
 */
#include "web/WebText.h"

#include <algorithm>
#include <string>

namespace lanjie {

namespace {

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualAt(const std::string& s, std::size_t at, const std::string& needle, bool ignoreCase)
{
    // The length check comes first, so no byte beyond the text is read; an empty needle matches at
    // any at up to the size.
    if (at + needle.size() > s.size())
        return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        char a = s[at + i];
        char b = needle[i];
        if (ignoreCase ? FoldAscii(a) != FoldAscii(b) : a != b)
            return false;
    }
    return true;
}

const Text& QuoteWord()
{
    // Static, so the UTF-8 to GBK conversion runs only on the first call.
    static const Text word = "#引号"_gbk;
    return word;
}

// Splits and drops empty pieces (a cookie text that ends in ";" leaves no empty cookie).
std::vector<Text> SplitNonEmpty(const Text& s, const Text& sep)
{
    std::vector<Text> out;
    for (auto& piece : s.Split(sep))
        if (!piece.Empty())
            out.push_back(std::move(piece));
    return out;
}

} // namespace

long long FindText(const Text& s, const Text& needle, long long start, bool ignoreCase)
{
    if (!ignoreCase)
        return s.Find(needle, start);
    if (start < 1)
        start = 1;
    const auto& bytes = s.Bytes();
    const auto& n = needle.Bytes();
    // Same clamping as Text::Find: offset size is allowed, anything beyond gives -1.
    if (static_cast<std::size_t>(start - 1) > bytes.size())
        return -1;
    // The loop stops once the needle no longer fits; an empty needle matches at start.
    for (std::size_t i = static_cast<std::size_t>(start - 1); i + n.size() <= bytes.size(); ++i)
        if (EqualAt(bytes, i, n, true))
            return static_cast<long long>(i) + 1;
    return -1;
}

long long FindTextReverse(const Text& s, const Text& needle, long long start, bool ignoreCase)
{
    const auto& bytes = s.Bytes();
    const auto& n = needle.Bytes();
    if (n.size() > bytes.size())
        return -1;
    // For a 10-byte text and a 3-byte needle, last is 7, which is 1-based position 8.
    std::size_t last = bytes.size() - n.size(); // highest 0-based start that fits
    // With start 5 the same case gives last = min(7, 4) = 4, so the match may begin at position 5
    // at the latest.
    if (start > 0)
        last = std::min(last, static_cast<std::size_t>(start - 1));
    // i-- > 0 tests before decrementing, so the loop visits last down to 0 without unsigned
    // wraparound.
    for (std::size_t i = last + 1; i-- > 0;)
        if (EqualAt(bytes, i, n, ignoreCase))
            return static_cast<long long>(i) + 1;
    return -1;
}

bool ContainsText(const Text& s, const Text& needle, bool ignoreCase)
{
    return FindText(s, needle, 1, ignoreCase) != -1;
}

Text LowerAscii(const Text& s)
{
    std::string bytes = s.Bytes();
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), FoldAscii);
    return Text(bytes);
}

Text TrimSpaces(const Text& s)
{
    const auto& b = s.Bytes();
    auto first = b.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    auto last = b.find_last_not_of(' ');
    return s.Mid(first, last - first + 1);
}

Text RemoveAllNoCase(const Text& s, const Text& what)
{
    if (what.Empty())
        return s;
    std::string out;
    const auto& b = s.Bytes();
    std::size_t i = 0;
    while (i < b.size()) {
        // A matched piece is skipped whole and the output is never searched again, so a removal
        // can join a new occurrence that stays: "aabb" without "ab" gives "ab".
        if (EqualAt(b, i, what.Bytes(), true)) {
            i += what.Size();
            continue;
        }
        out += b[i++];
    }
    return Text(out);
}

Text TextBetween(const Text& s, const Text& before, const Text& after, long long start, bool ignoreCase)
{
    const Text quote("\"");
    // The placeholders are replaced before searching, so a pattern can hold a double quote without
    // escaping.
    Text b = before.Replaced(QuoteWord(), quote);
    Text a = after.Replaced(QuoteWord(), quote);
    long long p = FindText(s, b, start, ignoreCase);
    if (p == -1)
        return {};
    // p now points behind before, and after is searched only from there: with s x="v" and before
    // x=#引号, p becomes 4, the quote is found at 5, and the result is "v".
    p += static_cast<long long>(b.Size());
    long long q = FindText(s, a, p, ignoreCase);
    if (q == -1)
        return {};
    return s.Mid(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p));
}

Text TextLeftOf(const Text& s, const Text& sep, long long start, bool ignoreCase)
{
    if (start < 1)
        start = 1;
    long long p = FindText(s, sep, start, ignoreCase);
    if (p == -1)
        return {};
    // A sep at position 1 gives "", the same as a missing sep.
    return s.Left(static_cast<std::size_t>(p - 1));
}

Text TextAfterLast(const Text& s, const Text& sep, long long start, bool ignoreCase)
{
    long long p = FindTextReverse(s, sep, start, ignoreCase);
    if (p == -1)
        return {};
    // When sep ends the text, Mid starts at the size and returns "".
    return s.Mid(static_cast<std::size_t>(p - 1) + sep.Size());
}

Text HeaderValue(const Text& headers, const Text& name)
{
    // Only the first line beginning with name is used; if it lacks name followed by ": ", the
    // result is "" and later lines are not looked at.
    for (const auto& line : headers.Split(Text("\r\n")))
        if (line.StartsWith(name))
            return TextAfterLast(line, name + Text(": "));
    return {};
}

Text CapitaliseFirst(const Text& s)
{
    if (s.Empty())
        return s;
    std::string b = s.Bytes();
    // Only a lowercase ASCII first byte changes; digits, capitals and GBK bytes stay as they are.
    if (b[0] >= 'a' && b[0] <= 'z')
        b[0] = static_cast<char>(b[0] - 'a' + 'A');
    return Text(b);
}

Text NormaliseHeaderNames(const Text& headers)
{
    std::string out;
    bool first = true;
    for (const auto& line : headers.Split(Text("\r\n"))) {
        // The name is cut at the first colon; the rest of the line, colon included, is copied
        // unchanged.
        auto colon = line.Bytes().find(':');
        if (colon == std::string::npos)
            continue;
        Text name = line.Left(colon);
        Text newName;
        // Only the first letter of each piece changes: "content-type" becomes "Content-Type",
        // while "CONTENT-type" becomes "CONTENT-Type".
        if (name.Contains(Text("-"))) {
            bool firstPiece = true;
            for (const auto& piece : name.Split(Text("-"))) {
                if (!firstPiece)
                    newName += Text("-");
                newName += CapitaliseFirst(piece);
                firstPiece = false;
            }
        } else {
            newName = CapitaliseFirst(name);
        }
        if (!first)
            out += "\r\n";
        out += newName.Bytes();
        out += line.Bytes().substr(colon);
        first = false;
    }
    return Text(out);
}

Text CookieName(const Text& item)
{
    // The name is the trimmed text before the first "="; an item without "=" is its own name.
    long long eq = item.Find(Text("="));
    if (eq == -1)
        return TrimSpaces(item);
    return TrimSpaces(item.Left(static_cast<std::size_t>(eq - 1)));
}

Text RemoveDuplicateItems(const Text& list, const Text& sep)
{
    std::vector<Text> kept;
    // Items are compared exactly; the first copy is kept in its place, and empty items count like
    // any other.
    for (auto& item : list.Split(sep))
        if (std::find(kept.begin(), kept.end(), item) == kept.end())
            kept.push_back(std::move(item));
    Text out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i)
            out += sep;
        out += kept[i];
    }
    return out;
}

Text MergeCookies(Text& old, const Text& newCookies)
{
    const Text space(" ");
    // Spaces are removed from both texts before splitting, so "a=1; b=2" becomes "a=1;b=2", and
    // spaces inside values vanish too.
    old = old.Replaced(space, Text());
    Text fresh = newCookies.Replaced(space, Text());

    std::vector<Text> items = SplitNonEmpty(fresh, Text(";"));
    for (auto& oldItem : SplitNonEmpty(old, Text(";"))) {
        Text name = CookieName(oldItem);
        // An old cookie is kept only if no new item has its name, so new values come first and
        // win.
        bool known = std::any_of(items.begin(), items.end(), [&](const Text& t) { return CookieName(t) == name; });
        if (!known)
            items.push_back(std::move(oldItem));
    }
    Text joined;
    bool first = true;
    for (const auto& item : items) {
        // Dropping happens after the name check, so a new "b=deleted" still hides an old b: old
        // "a=1;b=2" with new "b=deleted;c=3" gives "c=3; a=1".
        if (item.EndsWith(Text("=deleted")))
            continue;
        if (!first)
            joined += Text("; ");
        joined += item;
        first = false;
    }
    old = RemoveDuplicateItems(joined, Text("; "));
    return old;
}

Text UrlHost(const Text& url, bool keepPort)
{
    // The URL is lowercased and always ends in "/", so TextBetween finds a closing slash:
    // "Example.com:8080" becomes "example.com:8080", or "example.com" without the port.
    Text u = LowerAscii(url);
    if (!u.EndsWith(Text("/")))
        u += Text("/");
    if (u.StartsWith(Text("https://"))) {
        u = TextBetween(u, Text("https://"), Text("/"));
    } else {
        if (!u.Contains(Text("http://")))
            u = Text("http://") + u;
        u = TextBetween(u, Text("http://"), Text("/"));
    }
    if (keepPort)
        return u;
    long long colon = u.Find(Text(":"));
    return colon == -1 ? u : u.Left(static_cast<std::size_t>(colon - 1));
}

int UrlPort(const Text& url)
{
    Text h = UrlHost(url, true);
    // The port is the text after the last colon; non-digit text there reads as 0.
    if (h.Contains(Text(":")))
        return static_cast<int>(TextAfterLast(h, Text(":")).ToInt());
    // Without an explicit port the scheme decides, read from the first five bytes of the original
    // URL with case folded.
    return LowerAscii(url.Left(5)) == Text("https") ? 443 : 80;
}

Text UrlPath(const Text& url)
{
    Text h = UrlHost(url);
    long long p = FindText(url, h, 1, true);
    long long q = FindText(url, Text("/"), p, true);
    if (q > 0)
        return url.Mid(static_cast<std::size_t>(q - 1));
    // A URL with no slash after the host has the root path.
    return Text("/");
}

Text TextAfterColon(const Text& s)
{
    long long colon = s.Find(Text(":"));
    if (colon == -1)
        return {};
    // colon is 1-based, so as a 0-based offset it points at the byte behind the colon: "Host: a"
    // gives "a".
    return TrimSpaces(s.Mid(static_cast<std::size_t>(colon)));
}

} // namespace lanjie
