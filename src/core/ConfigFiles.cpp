#include "core/ConfigFiles.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include "web/Encoding.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

namespace lanjie {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct IniContent
{
    std::vector<std::string> lines; // without line ends
    std::vector<std::string> eols;  // each line's own end as found: CR LF, bare LF, or none
    bool utf8 = false;              // file had a UTF-8 byte-order mark
    // UTF-8 files: each line's own bytes, written back as they were unless the line changed
    // (a character GBK lacks would otherwise come back as "?"); empty for a new or changed line.
    std::vector<std::optional<std::string>> raw;
    std::string eol = "\r\n"; // for new lines: bare LF when the file has no CR LF
};

std::string_view Trim(std::string_view s)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Case-insensitive for ASCII letters outside double-byte characters.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size();) {
        std::size_t len = encoding::GbkCharLength(a, i);
        if (len == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
        } else {
            auto ca = static_cast<unsigned char>(a[i]);
            auto cb = static_cast<unsigned char>(b[i]);
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca - 'A' + 'a');
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb - 'A' + 'a');
            if (ca != cb)
                return false;
        }
        i += len;
    }
    return true;
}

// Section name of a "[name]" line, or false.
bool SectionOf(std::string_view line, std::string_view& name)
{
    auto t = Trim(line);
    if (t.empty() || t.front() != '[')
        return false;
    auto close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value)
{
    auto t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return false;
    auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

bool ReadWholeFile(const fs::path& file, std::string& data)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool Load(const fs::path& file, IniContent& content)
{
    std::string data;
    if (!ReadWholeFile(file, data))
        return false;
    if (data.starts_with(kBom)) {
        content.utf8 = true;
        data.erase(0, kBom.size());
    }
    bool sawCr = false;
    bool sawLf = false;
    std::size_t pos = 0;
    while (pos < data.size()) {
        auto nl = data.find('\n', pos);
        std::string_view line(data.data() + pos, (nl == std::string::npos ? data.size() : nl) - pos);
        std::string_view eol;
        if (nl != std::string::npos) {
            eol = "\n";
            sawLf = true;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                eol = "\r\n";
                sawCr = true;
            }
        }
        if (content.utf8) {
            content.raw.emplace_back(line);
            content.lines.push_back(Utf8ToAnsi(ToByteSet(line)).Bytes());
        } else {
            content.lines.emplace_back(line);
        }
        content.eols.emplace_back(eol);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    if (sawLf && !sawCr)
        content.eol = "\n";
    return true;
}

bool HasLineBreak(const Text& t)
{
    return t.Bytes().find_first_of("\r\n") != std::string::npos;
}

// The lines of the first section of that name, as [begin, end) into content.lines; empty when
// there is none (the first section of a name is the one that counts).
std::pair<std::size_t, std::size_t> SectionLines(const IniContent& content, std::string_view section)
{
    std::size_t begin = content.lines.size();
    for (std::size_t i = 0; i < content.lines.size(); ++i) {
        std::string_view name;
        if (!SectionOf(content.lines[i], name))
            continue;
        if (begin < content.lines.size())
            return {begin, i};
        if (SameName(name, section))
            begin = i + 1;
    }
    return {begin, content.lines.size()};
}

// A value as the program sees it: one pair of enclosing quotes removed.
Text ValueText(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return Text(v);
}

// A name with its ASCII letters in lower case (outside double-byte characters), so that names
// SameName takes for equal fold to the same text.
std::string FoldedName(std::string_view name)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t len = encoding::GbkCharLength(out, i);
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

} // namespace

Text IniRead(const fs::path& file, const Text& section, const Text& key)
{
    IniContent content;
    if (!Load(file, content))
        return {};
    const auto [begin, end] = SectionLines(content, section.Bytes());
    for (std::size_t i = begin; i < end; ++i) {
        std::string_view k, v;
        if (KeyOf(content.lines[i], k, v) && SameName(k, key.Bytes()))
            return ValueText(v);
    }
    return {};
}

bool IniWrite(const fs::path& file, const Text& section, const Text& key, const Text& value)
{
    const std::string& s = section.Bytes();
    const std::string& k = key.Bytes();
    if (HasLineBreak(section) || s.find(']') != std::string::npos || Trim(s).empty())
        return false;
    if (HasLineBreak(key) || k.find('=') != std::string::npos || Trim(k).empty() || Trim(k).front() == '[' ||
        Trim(k).front() == ';')
        return false;
    if (HasLineBreak(value))
        return false;

    IniContent content;
    std::error_code ec;
    if (fs::exists(file, ec) && !Load(file, content))
        return false; // something is there that cannot be read: never replace it blindly

    const std::string newLine = std::string(Trim(k)) + "=" + value.Bytes();
    std::size_t sectionLine = std::string::npos;
    std::size_t lastInSection = std::string::npos; // last non-blank line of the section
    bool replaced = false;
    for (std::size_t i = 0; i < content.lines.size(); ++i) {
        std::string_view name, lk, lv;
        if (SectionOf(content.lines[i], name)) {
            if (sectionLine != std::string::npos)
                break;
            if (SameName(name, Trim(s))) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionLine == std::string::npos)
            continue;
        if (!Trim(content.lines[i]).empty())
            lastInSection = i;
        if (KeyOf(content.lines[i], lk, lv) && SameName(lk, Trim(k))) {
            // Keep the key as it is spelled in the file; only the value changes.
            content.lines[i] = std::string(lk) + "=" + value.Bytes();
            if (content.utf8)
                content.raw[i].reset();
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        // A line that had no end (the last) gets one before anything follows it.
        if (!content.eols.empty() && content.eols.back().empty())
            content.eols.back() = content.eol;
        // A new line ends as the line it follows does.
        if (sectionLine != std::string::npos) {
            const std::string eol = content.eols[lastInSection];
            const auto at = static_cast<std::ptrdiff_t>(lastInSection + 1);
            content.lines.insert(content.lines.begin() + at, newLine);
            content.eols.insert(content.eols.begin() + at, eol);
            if (content.utf8)
                content.raw.insert(content.raw.begin() + at, std::nullopt);
        } else {
            const std::string eol = content.eols.empty() ? content.eol : content.eols.back();
            content.lines.push_back("[" + std::string(Trim(s)) + "]");
            content.eols.push_back(eol);
            content.lines.push_back(newLine);
            content.eols.push_back(eol);
            if (content.utf8)
                content.raw.resize(content.lines.size());
        }
    }

    std::string out(content.utf8 ? kBom : std::string_view());
    for (std::size_t i = 0; i < content.lines.size(); ++i) {
        if (!content.utf8)
            out += content.lines[i];
        else if (content.raw[i])
            out += *content.raw[i];
        else
            out += ToStdString(AnsiToUtf8(Text(content.lines[i])));
        out += content.eols[i];
    }
    return WriteFileAtomically(file, out);
}

ConfigFiles::ConfigFiles(fs::path programFolder) : m_folder(std::move(programFolder)) {}

fs::path ConfigFiles::PathOf(ConfigFile file) const
{
    switch (file) {
    case ConfigFile::System:
        return m_folder / "系统配置.ini";
    case ConfigFile::Phone:
        return m_folder / "电话管理.ini";
    case ConfigFile::Performance:
        return m_folder / "绩效统计.ini";
    }
    return m_folder / "系统配置.ini";
}

Text ConfigFiles::Read(ConfigFile file, const Text& section, const Text& key) const
{
    std::lock_guard lock(m_mutex);
    return IniRead(PathOf(file), section, key);
}

long long ConfigFiles::ReadInt(ConfigFile file, const Text& section, const Text& key) const
{
    return Read(file, section, key).ToInt();
}

bool ConfigFiles::Write(ConfigFile file, const Text& section, const Text& key, const Text& value)
{
    std::lock_guard lock(m_mutex);
    if (IniWrite(PathOf(file), section, key, value))
        return true;
    // Names only: a value may be a protected password.
    qCWarning(lcFiles).noquote() << "a setting was not saved:" << QString::fromStdString(PathOf(file).string()) << "["
                                 << QString::fromStdString(section.ToUtf8()) << "]"
                                 << QString::fromStdString(key.ToUtf8());
    return false;
}

std::vector<Text> ConfigFiles::ReadList(ConfigFile file, const Text& section, const Text& countKey,
                                        const Text& prefix) const
{
    std::vector<Text> entries;
    IniContent content;
    {
        std::lock_guard lock(m_mutex);
        if (!Load(PathOf(file), content))
            return entries;
    }
    // The file is read once and its section indexed: a long list must not cost one read per entry.
    const auto [begin, end] = SectionLines(content, section.Bytes());
    std::unordered_map<std::string, std::string_view> values;
    for (std::size_t i = begin; i < end; ++i) {
        std::string_view k, v;
        if (KeyOf(content.lines[i], k, v))
            values.emplace(FoldedName(k), v); // the first of a repeated key counts, as in IniRead
    }
    auto valueOf = [&values](const Text& key) {
        const auto it = values.find(FoldedName(key.Bytes()));
        return it == values.end() ? Text() : ValueText(it->second);
    };
    const long long n = valueOf(countKey).ToInt();
    // A count far beyond what anyone types is a damaged file; do not allocate for it.
    if (n <= 0 || n > 100000)
        return entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (long long i = 1; i <= n; ++i)
        entries.push_back(valueOf(prefix + Text::Number(i)));
    return entries;
}

bool ConfigFiles::AppendToList(ConfigFile file, const Text& section, const Text& countKey, const Text& prefix,
                               const Text& entry)
{
    std::lock_guard lock(m_mutex);
    const fs::path path = PathOf(file);
    long long n = IniRead(path, section, countKey).ToInt();
    if (n < 0)
        n = 0;
    const bool countOk = IniWrite(path, section, countKey, Text::Number(n + 1));
    const bool entryOk = IniWrite(path, section, prefix + Text::Number(n + 1), entry);
    return countOk && entryOk;
}

} // namespace lanjie
