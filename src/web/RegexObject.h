#pragma once
// One regular expression run over one subject text, then queried: match count, match and
// submatch texts with their byte offsets, or the subject with the matches replaced.
//
// Defaults as the program uses them: case-insensitive, multi-line, global. Indexes of matches
// and submatches are 1-based; positions are 0-based byte offsets in the GBK subject. Patterns
// and subjects are GBK text, but matching runs on their Unicode form, so a trail byte of a
// Chinese character never matches \w or a letter class. \w, \d and \s are the ASCII classes.
//
// The replacement text understands $1..$99, $&, $`, $' and $$.

#include "web/Text.h"

#include <memory>
#include <optional>
#include <vector>

namespace lanjie {

class RegexObject
{
public:
    RegexObject();
    ~RegexObject();
    RegexObject(const RegexObject&);
    RegexObject& operator=(const RegexObject&);

    // With quotePlaceholder every "#引号" in the pattern stands for a double quote. False for an
    // invalid pattern; every later query then gives 0 or "".
    bool Create(const Text& pattern, const Text& subject, bool caseSensitive = false, bool multiline = true,
                bool global = true, bool quotePlaceholder = false);
    Text GetPattern() const;
    Text Replace(const Text& replacement = Text()) const;
    int MatchCount() const;
    Text GetMatch(int index, long long* position = nullptr) const;
    Text GetSubmatch(int index, int submatch, long long* position = nullptr) const;
    int SubmatchCount() const;

private:
    struct Span
    {
        std::size_t begin = 0; // byte offsets in the GBK subject
        std::size_t end = 0;
    };
    struct Match
    {
        Span whole;
        std::vector<std::optional<Span>> groups;
    };

    Text m_pattern;
    Text m_subject;
    bool m_created = false;
    bool m_valid = false;
    std::vector<Match> m_matches;
};

} // namespace lanjie
