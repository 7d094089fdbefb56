/*
 * Runs PCRE2 over a GBK subject. The pattern is converted to UTF-8 and compiled, and the subject
 * is converted with a byte map back to GBK offsets. Every match is stored as GBK spans, so the
 * getters and Replace cut the original GBK text. Create resets all state and must run first. The
 * getters read m_matches and m_subject, and Replace also requires the last Create to have finished
 * successfully.
 */
#include "web/RegexObject.h"

#include "web/Encoding.h"

// Must precede the header so the 8-bit code-unit API is selected.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace lanjie {
namespace {

// These deleters let unique_ptr free each PCRE2 object on every return path of Create.
struct CodeDeleter
{
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter
{
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct ContextDeleter
{
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

// The subject in UTF-8 together with, for every UTF-8 byte offset that starts a character (and
// the end), the byte offset of the same character in the GBK subject.
struct Utf8Subject
{
    std::string utf8;
    // One entry per UTF-8 byte plus one for the end, so any ovector offset maps directly: GBK "a中"
    // (1+2 bytes) gives four UTF-8 bytes and toGbk [0,1,1,1,3].
    std::vector<std::size_t> toGbk;
};

Utf8Subject ConvertSubject(const std::string& gbk)
{
    Utf8Subject s;
    s.utf8.reserve(gbk.size() * 3 / 2);
    s.toGbk.reserve(gbk.size() * 3 / 2 + 1);
    for (std::size_t i = 0; i < gbk.size();) {
        std::size_t len = 1;
        // len starts at 1 so the loop advances even if the decoder leaves it untouched.
        const char16_t u = encoding::DecodeGbkChar(gbk, i, len);
        // GBK holds only characters of the basic plane: at most three UTF-8 bytes each.
        if (u < 0x80) {
            s.utf8.push_back(static_cast<char>(u));
            s.toGbk.push_back(i);
        } else if (u < 0x800) {
            s.utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
            s.utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            s.toGbk.insert(s.toGbk.end(), 2, i);
        } else {
            s.utf8.push_back(static_cast<char>(0xE0 | (u >> 12)));
            s.utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            s.utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            s.toGbk.insert(s.toGbk.end(), 3, i);
        }
        i += len;
    }
    s.toGbk.push_back(gbk.size());
    return s;
}

// Skips continuation bytes, so an advanced start never lands inside a character, which matters
// because matching skips the UTF check.
std::size_t NextCharacter(const std::string& utf8, std::size_t pos)
{
    ++pos;
    while (pos < utf8.size() && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

} // namespace

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject&) = default;
RegexObject& RegexObject::operator=(const RegexObject&) = default;

bool RegexObject::Create(const Text& pattern, const Text& subject, bool caseSensitive, bool multiline, bool global,
                         bool quotePlaceholder)
{
    m_matches.clear();
    m_valid = false;
    // Set before any failure, so GetPattern returns the pattern even when compiling fails.
    m_created = true;
    // With quotePlaceholder, a placeholder text in the pattern is replaced by a double quote
    // before compiling.
    m_pattern = quotePlaceholder ? pattern.Replaced("#引号"_gbk, Text::Ascii("\"")) : pattern;
    m_subject = subject;

    const std::string patternUtf8 = ToStdString(AnsiToUtf8(m_pattern));
    std::unique_ptr<pcre2_compile_context, ContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context)
        return false;
    // Like the script engine: "." and "$" know \r and \n as line ends.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (multiline)
        options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patternUtf8.data()), patternUtf8.size(), options, &error,
                      &errorOffset, context.get()));
    if (!code)
        return false;
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE); // best effort; the interpreter is the fallback

    uint32_t groupCount = 0;
    // Every match gets one slot per capture group, set or not.
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groupCount);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data)
        return false;

    const Utf8Subject s = ConvertSubject(m_subject.Bytes());
    const auto* subjectPtr = reinterpret_cast<PCRE2_SPTR>(s.utf8.data());
    std::size_t start = 0;
    // Uses "<=" so an empty match at the very end of the subject can still be found.
    while (start <= s.utf8.size()) {
        // The subject was made valid UTF-8 above; checking it again on every call would make a
        // global match quadratic.
        int rc = pcre2_match(code.get(), subjectPtr, s.utf8.size(), start, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            m_matches.clear();
            return false; // matching failed (resource limits): treat like a failed execute
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        Match m;
        m.whole = {s.toGbk[ov[0]], s.toGbk[ov[1]]};
        m.groups.resize(groupCount);
        for (uint32_t g = 1; g <= groupCount; ++g) {
            // Groups numbered at or above rc, or reported unset, stay empty.
            if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET)
                m.groups[g - 1] = Span{s.toGbk[ov[2 * g]], s.toGbk[ov[2 * g + 1]]};
        }
        m_matches.push_back(std::move(m));
        // A non-global run keeps only the first match.
        if (!global)
            break;
        // An empty match moves on by one character, as the script engine does.
        start = ov[1] > ov[0] ? ov[1] : NextCharacter(s.utf8, ov[1]);
    }
    // m_valid is set only after the whole loop succeeded; Replace depends on it.
    m_valid = true;
    return true;
}

Text RegexObject::GetPattern() const
{
    // Empty until Create has been called.
    return m_created ? m_pattern : Text();
}

int RegexObject::MatchCount() const
{
    return static_cast<int>(m_matches.size());
}

int RegexObject::SubmatchCount() const
{
    // Every stored match has the same group count; with no match this is 0 even if the pattern has
    // groups.
    return m_matches.empty() ? 0 : static_cast<int>(m_matches.front().groups.size());
}

Text RegexObject::GetMatch(int index, long long* position) const
{
    // Match indexes start at 1.
    if (index < 1 || index > MatchCount())
        return {};
    const Span& span = m_matches[static_cast<std::size_t>(index - 1)].whole;
    if (position)
        *position = static_cast<long long>(span.begin);
    return m_subject.Mid(span.begin, span.end - span.begin);
}

Text RegexObject::GetSubmatch(int index, int submatch, long long* position) const
{
    if (index < 1 || index > MatchCount())
        return {};
    const Match& m = m_matches[static_cast<std::size_t>(index - 1)];
    if (submatch < 1 || submatch > static_cast<int>(m.groups.size()))
        return {};
    const auto& group = m.groups[static_cast<std::size_t>(submatch - 1)];
    if (!group) {
        // A group that took no part reads as empty text, found where the match starts.
        if (position)
            *position = static_cast<long long>(m.whole.begin);
        return {};
    }
    if (position)
        *position = static_cast<long long>(group->begin);
    return m_subject.Mid(group->begin, group->end - group->begin);
}

// Copies the subject between matches and expands the replacement once per stored match, so after a
// non-global Create only the first match is replaced. An invalid object yields empty text.
Text RegexObject::Replace(const Text& replacement) const
{
    if (!m_valid)
        return {};
    const std::string& subject = m_subject.Bytes();
    const std::string& r = replacement.Bytes();
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : m_matches) {
        out.append(subject, copied, m.whole.begin - copied);
        // "$" is 0x24, never the trail byte of a GBK character, so scanning bytes is safe.
        for (std::size_t i = 0; i < r.size(); ++i) {
            // A "$" as the last character is copied literally.
            if (r[i] != '$' || i + 1 >= r.size()) {
                out.push_back(r[i]);
                continue;
            }
            char c = r[i + 1];
            if (c == '$') {
                out.push_back('$');
                ++i;
            } else if (c == '&') {
                out.append(subject, m.whole.begin, m.whole.end - m.whole.begin);
                ++i;
            } else if (c == '`') {
                // "$`" inserts the text before the match; "$'" below inserts the text after it.
                out.append(subject, 0, m.whole.begin);
                ++i;
            } else if (c == '\'') {
                out.append(subject, m.whole.end);
                ++i;
            } else if (c >= '0' && c <= '9') {
                const int groups = static_cast<int>(m.groups.size());
                int n = c - '0';
                std::size_t used = 1;
                // Two digits are taken only when they name an existing group: with 3 groups "$12"
                // gives group 1 then "2"; with 12 groups it gives group 12.
                if (i + 2 < r.size() && r[i + 2] >= '0' && r[i + 2] <= '9' && n * 10 + (r[i + 2] - '0') <= groups &&
                    n * 10 + (r[i + 2] - '0') >= 1) {
                    n = n * 10 + (r[i + 2] - '0');
                    used = 2;
                }
                // "$0" or a missing group writes "$"; the digit is then copied on the next pass.
                if (n < 1 || n > groups) {
                    out.push_back('$'); // not a group: the text stays as written
                    continue;
                }
                const auto& g = m.groups[static_cast<std::size_t>(n - 1)];
                // A group that took no part inserts nothing.
                if (g)
                    out.append(subject, g->begin, g->end - g->begin);
                i += used;
            } else {
                // Any other character after "$" keeps the "$" and is copied on the next pass.
                out.push_back('$');
            }
        }
        copied = m.whole.end;
    }
    // The rest of the subject after the last match; with no matches this is the whole subject.
    out.append(subject, copied);
    return Text(out);
}

} // namespace lanjie
