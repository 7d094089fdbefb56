// The INI reader and writer on a file holding the input: every key found is read, a list is
// read, and one key is written and read back while another keeps its value.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "core/ConfigFiles.h"
#include "web/Encoding.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lanjie::fuzz {

namespace {

namespace fs = std::filesystem;

// One folder per process, in the temporary folder, never the user's program folder.
const fs::path& ScratchFolder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::temp_directory_path() / "lanjie-fuzz-ini-XXXXXX";
        std::string name = base.string();
        if (!mkdtemp(name.data()))
            RuleBroken("a scratch folder can be made", __FILE__, __LINE__);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(ScratchFolder(), ec);
        });
        return fs::path(name);
    }();
    return folder;
}

bool WriteRaw(const fs::path& file, std::string_view bytes)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

struct Name
{
    Text section;
    Text key;
};

// The keys of the file as a hand editor sees them: "[section]" lines and "key=value" lines after
// them. A rough cut is enough; the reader decides what they mean.
std::vector<Name> NamesIn(std::string_view input)
{
    std::vector<Name> names;
    Text section;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < input.size() && names.size() < 16) {
        auto nl = input.find('\n', pos);
        std::string_view line = input.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        // A name is text: it ends at a zero byte, as a Text does.
        line = Trimmed(line.substr(0, line.find('\0')));
        pos = nl == std::string_view::npos ? input.size() : nl + 1;
        if (line.starts_with('[')) {
            const auto close = line.find(']');
            if (close != std::string_view::npos) {
                section = Text(Trimmed(line.substr(1, close - 1)));
                inSection = !section.Empty();
            }
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string_view::npos && !line.starts_with(';')) {
            const Text key(Trimmed(line.substr(0, eq)));
            if (!key.Empty())
                names.push_back({section, key});
        }
    }
    return names;
}

} // namespace

int FuzzIniFile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = AsBytes(data, size);
    ConfigFiles config(ScratchFolder());
    const fs::path file = config.PathOf(ConfigFile::System);
    if (!WriteRaw(file, input))
        RuleBroken("the input can be written to the scratch file", __FILE__, __LINE__);

    // The program names keys in GBK; a file with a byte-order mark is read as UTF-8.
    const bool utf8 = input.starts_with("\xEF\xBB\xBF");
    std::vector<Name> names = NamesIn(utf8 ? input.substr(3) : input);
    if (utf8) {
        for (Name& name : names)
            name = {Utf8ToAnsi(name.section.ToByteSet()), Utf8ToAnsi(name.key.ToByteSet())};
    }
    for (const Name& name : names) {
        (void)IniRead(file, name.section, name.key);
        const std::vector<Text> list = config.ReadList(ConfigFile::System, name.section, name.key, name.key);
        LANJIE_FUZZ_RULE(list.size() <= 100000);
    }
    if (names.empty())
        return 0;

    // Writing one key changes that key only.
    const Name& target = names.front();
    const Name& other = names.back();
    const bool same =
        SameAscii(target.section.Bytes(), other.section.Bytes()) && SameAscii(target.key.Bytes(), other.key.Bytes());
    const Text otherBefore = IniRead(file, other.section, other.key);
    const Text value("fuzz-value");
    if (!IniWrite(file, target.section, target.key, value))
        return 0;
    LANJIE_FUZZ_RULE(IniRead(file, target.section, target.key) == value);
    // Lines that hold no key (comments, sections, notes) are kept byte for byte.
    std::string after;
    {
        FILE* f = std::fopen(file.c_str(), "rb");
        char buffer[4096];
        std::size_t n = 0;
        while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            after.append(buffer, n);
        if (f)
            std::fclose(f);
    }
    std::string_view rest = utf8 ? input.substr(3) : input;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.find('=') == std::string_view::npos)
            LANJIE_FUZZ_RULE(after.find(line) != std::string::npos);
    }
    if (!same)
        LANJIE_FUZZ_RULE(IniRead(file, other.section, other.key) == otherBefore);
    return 0;
}

} // namespace lanjie::fuzz
