#include "orders/DayFile.h"

#include "core/AtomicFile.h"

#include "platform/Clock.h"
#include "web/Encoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>

namespace lanjie::dayfile {

namespace {

// CRC-32 (the zlib polynomial), eight bytes a step: every line of a day file is summed when it is
// saved and again when it is loaded.
std::uint32_t Crc32(std::string_view bytes)
{
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t one =
            crc ^ (p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        crc = tables[7][one & 0xFFu] ^ tables[6][(one >> 8) & 0xFFu] ^ tables[5][(one >> 16) & 0xFFu] ^
              tables[4][one >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    for (; n > 0; ++p, --n)
        crc = tables[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(kHex[(value >> (4 * i)) & 0xFu]);
}

bool ParseHex(std::string_view s, std::uint32_t& value)
{
    if (s.empty() || s.size() > 8)
        return false;
    value = 0;
    for (char ch : s) {
        int d = 0;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool ParseInt(std::string_view s, int& value)
{
    if (s.empty())
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

void AppendColour(std::string& out, const std::optional<Rgb>& colour)
{
    if (!colour) {
        out.push_back('-');
        return;
    }
    AppendHex(out, (std::uint32_t(colour->r) << 16) | (std::uint32_t(colour->g) << 8) | colour->b, 6);
}

bool ParseColour(std::string_view s, std::optional<Rgb>& colour)
{
    if (s == "-") {
        colour.reset();
        return true;
    }
    std::uint32_t v = 0;
    if (s.size() != 6 || !ParseHex(s, v))
        return false;
    colour = Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    return true;
}

// The first character at or after `i` that `special` marks (all of them below 0x20, or the
// backslash), else the size. Eight bytes a step while none of them can be one.
std::size_t NextSpecial(const std::string& text, std::size_t i, const std::array<bool, 256>& special)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::size_t size = text.size();
    for (;;) {
        while (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            const std::uint64_t backslash = w ^ (kOnes * '\\');
            const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
            const bool slash = ((backslash - kOnes) & ~backslash & kHigh) != 0;
            if (control || slash)
                break;
            i += 8;
        }
        const std::size_t end = std::min(i + 8, size);
        for (; i < end; ++i)
            if (special[static_cast<unsigned char>(text[i])])
                return i;
        if (i == size)
            return size;
    }
}

void AppendEscaped(std::string& out, const std::string& text)
{
    // Most texts hold nothing to escape: copied in runs between the characters that need it.
    static constexpr auto kSpecial = [] {
        std::array<bool, 256> t{};
        t['\\'] = t['\t'] = t['\n'] = t['\r'] = true;
        return t;
    }();
    const std::size_t size = text.size();
    std::size_t start = 0;
    for (;;) {
        const std::size_t special = NextSpecial(text, start, kSpecial);
        if (special == size) {
            out.append(text, start, std::string::npos);
            return;
        }
        out.append(text, start, special - start);
        switch (text[special]) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += "\\r";
            break;
        }
        start = special + 1;
    }
}

bool Unescape(std::string_view s, std::string& out)
{
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '\0')
            return false;
        if (ch != '\\') {
            out.push_back(ch);
            continue;
        }
        if (++i == s.size())
            return false;
        switch (s[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        default:
            return false;
        }
    }
    return true;
}

// Splits at `sep`; the pieces view into `s`.
std::vector<std::string_view> SplitView(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

void AppendLine(std::string& out, std::string_view payload)
{
    AppendHex(out, Crc32(payload), 8);
    out.push_back(' ');
    out.append(payload);
    out.push_back('\n');
}

// A line whose payload is written straight into `out` after a place kept for its sum: call
// Begin, append the payload, call End.
std::size_t BeginLine(std::string& out)
{
    out.append("00000000 ");
    return out.size();
}

void EndLine(std::string& out, std::size_t payloadStart)
{
    std::uint32_t crc = Crc32(std::string_view(out).substr(payloadStart));
    for (std::size_t i = payloadStart - 1; i-- > payloadStart - 9;) {
        out[i] = kHex[crc & 0xF];
        crc >>= 4;
    }
    out.push_back('\n');
}

bool ParseFormat(std::string_view payload, CellFormat& format)
{
    // F <n> <bg> <fg> <size> <bold> <centred>
    auto f = SplitView(payload, ' ');
    if (f.size() != 7)
        return false;
    int size = 0;
    if (!ParseColour(f[2], format.background) || !ParseColour(f[3], format.foreground) || !ParseInt(f[4], size) ||
        size < 0 || size > 999 || (f[5] != "0" && f[5] != "1") || (f[6] != "0" && f[6] != "1"))
        return false;
    format.textSize = size;
    format.bold = f[5] == "1";
    format.centred = f[6] == "1";
    return true;
}

// Takes the piece of `s` up to `sep` (or all of it) and moves `s` past the separator.
std::string_view NextField(std::string_view& s, char sep, bool& found)
{
    const auto pos = s.find(sep);
    found = pos != std::string_view::npos;
    std::string_view field = s.substr(0, pos);
    s = found ? s.substr(pos + 1) : std::string_view();
    return field;
}

// The text of a cell longer than this is cut (at a whole character) when read: no order needs
// it, and a damaged or hostile file must not fill the grid with megabytes.
std::string_view CutCell(std::string_view text, bool& cut)
{
    if (text.size() <= kMaxCellBytes)
        return text;
    cut = true;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t len = encoding::GbkCharLength(text, end);
        if (end + len > kMaxCellBytes)
            break;
        end += len;
    }
    return text.substr(0, end);
}

bool ParseRow(std::string_view payload, const std::vector<CellFormat>& formats, int& index, OrderRow& row, bool& cut)
{
    // R <row> <f0>,...,<f9>\t<text0>\t...\t<text9>
    // Parsed in place: a day of 10,000 rows is read at every start.
    bool found = false;
    std::string_view head = NextField(payload, '\t', found);
    // The next row's index must stay representable.
    if (!found || NextField(head, ' ', found) != "R" || !found || !ParseInt(NextField(head, ' ', found), index) ||
        !found || index < 0 || index == std::numeric_limits<int>::max())
        return false;
    int ids[kOrderColumns];
    for (int c = 0; c < kOrderColumns; ++c) {
        const std::string_view id = NextField(head, ',', found);
        if (found != (c < kOrderColumns - 1) || !ParseInt(id, ids[c]) || ids[c] < 0 ||
            ids[c] >= static_cast<int>(formats.size()))
            return false;
    }
    std::string text;
    for (int c = 0; c < kOrderColumns; ++c) {
        const std::string_view field = NextField(payload, '\t', found);
        if (found != (c < kOrderColumns - 1))
            return false;
        auto& cell = row[static_cast<std::size_t>(c)];
        cell.format = formats[static_cast<std::size_t>(ids[c])];
        if (std::none_of(field.begin(), field.end(), [](char ch) { return ch == '\\' || ch == '\0'; })) {
            cell.text = Text(CutCell(field, cut));
            continue;
        }
        if (!Unescape(field, text))
            return false;
        cell.text = Text(CutCell(text, cut));
    }
    return true;
}

std::string ReadAll(const std::filesystem::path& file, bool& ok)
{
    // Read straight into the string the parser walks: no second copy of a 2 MB day. Anything
    // but a plain file (a folder, a pipe) is unreadable.
    std::error_code ec;
    ok = std::filesystem::is_regular_file(file, ec);
    if (!ok)
        return {};
    std::ifstream in(file, std::ios::binary);
    ok = in.is_open();
    if (!ok)
        return {};
    std::string bytes;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec)
        bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew meanwhile: the rest as well.
    if (in) {
        char chunk[65536];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
            bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    ok = !in.bad();
    return bytes;
}

// Copies the damaged original beside it under a name not yet taken, reusing an identical copy.
std::filesystem::path KeepDamagedCopy(const std::filesystem::path& file, const std::string& bytes)
{
    for (int n = 1; n < 1000; ++n) {
        auto candidate = file;
        candidate += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) {
            bool ok = false;
            if (ReadAll(candidate, ok) == bytes && ok)
                return candidate;
            continue;
        }
        if (WriteFileAtomically(candidate, bytes))
            return candidate;
        // No room for a copy (a full disk): move the original aside instead, which needs none;
        // the next save then starts a new file rather than replacing the damaged one.
        std::filesystem::rename(file, candidate, ec);
        return ec ? std::filesystem::path() : candidate;
    }
    return {};
}

// A day file that is there but cannot be read would be replaced by the next save of the day:
// move it aside first (a rename needs no read access), so what it holds is never lost.
std::filesystem::path MoveUnreadableAside(const std::filesystem::path& file)
{
    for (int n = 1; n < 1000; ++n) {
        auto candidate = file;
        candidate += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec))
            continue;
        std::filesystem::rename(file, candidate, ec);
        return ec ? std::filesystem::path() : candidate;
    }
    return {};
}

} // namespace

std::filesystem::path Folder(const std::filesystem::path& programFolder)
{
    return programFolder / "mirbase";
}

std::filesystem::path PathFor(const std::filesystem::path& programFolder, const Text& dateTimeText)
{
    const Text name = DatePart(dateTimeText) + "日.td"_gbk;
    return Folder(programFolder) / std::filesystem::path(name.ToUtf8());
}

std::filesystem::path TodayPath(const std::filesystem::path& programFolder, const Clock& clock)
{
    return PathFor(programFolder, clock.NowText());
}

bool Exists(const std::filesystem::path& programFolder, const Clock& clock)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(TodayPath(programFolder, clock), ec);
}

bool CreateFolder(const std::filesystem::path& programFolder)
{
    std::error_code ec;
    std::filesystem::create_directories(Folder(programFolder), ec);
    return std::filesystem::is_directory(Folder(programFolder), ec);
}

std::vector<std::filesystem::path> List(const std::filesystem::path& programFolder)
{
    std::vector<std::filesystem::path> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Folder(programFolder), ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename();
        if (name.extension() == ".td" && it->is_regular_file(ec))
            names.push_back(name);
    }
    return names;
}

std::string Serialise(const std::vector<OrderRow>& rows)
{
    std::vector<CellFormat> formats;
    std::vector<std::array<int, kOrderColumns>> rowFormats(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < kOrderColumns; ++c) {
            const auto& f = rows[r][static_cast<std::size_t>(c)].format;
            // A day file holds a handful of distinct formats; a linear search beats a map here.
            std::size_t id = 0;
            while (id < formats.size() && !(formats[id] == f))
                ++id;
            if (id == formats.size())
                formats.push_back(f);
            rowFormats[r][static_cast<std::size_t>(c)] = static_cast<int>(id);
        }
    }

    std::string out;
    out.reserve(64 + rows.size() * 220);
    out.append(kMagic);
    out.push_back('\n');
    std::string payload;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto& f = formats[i];
        payload = "F " + std::to_string(i) + ' ';
        AppendColour(payload, f.background);
        payload.push_back(' ');
        AppendColour(payload, f.foreground);
        payload += ' ' + std::to_string(f.textSize) + (f.bold ? " 1" : " 0") + (f.centred ? " 1" : " 0");
        AppendLine(out, payload);
    }
    char number[16];
    auto appendNumber = [&out, &number](std::size_t value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        out.append(number, end);
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t start = BeginLine(out);
        out.append("R ");
        appendNumber(r);
        out.push_back(' ');
        for (int c = 0; c < kOrderColumns; ++c) {
            if (c)
                out.push_back(',');
            appendNumber(static_cast<std::size_t>(rowFormats[r][static_cast<std::size_t>(c)]));
        }
        for (const auto& cell : rows[r]) {
            out.push_back('\t');
            AppendEscaped(out, cell.text.Bytes());
        }
        EndLine(out, start);
    }
    AppendLine(out, "E " + std::to_string(rows.size()));
    return out;
}

ParseResult Parse(std::string_view bytes)
{
    ParseResult result;
    auto lines = SplitView(bytes, '\n');
    // A complete file ends with LF, which leaves one empty piece behind.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    else
        result.damaged = true;
    if (!lines.empty() && lines.front().ends_with('\r'))
        lines.front().remove_suffix(1);
    if (lines.empty() || lines.front() != kMagic) {
        result.damaged = true;
        return result;
    }

    std::vector<CellFormat> formats;
    result.rows.reserve(lines.size());
    int expectedRow = 0;
    bool ended = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A raw CR can only come from a copy that turned LF into CR LF: cell texts escape theirs.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::uint32_t crc = 0;
        if (ended || line.size() < 10 || line[8] != ' ' || !ParseHex(line.substr(0, 8), crc) ||
            crc != Crc32(line.substr(9))) {
            result.damaged = true;
            continue;
        }
        std::string_view payload = line.substr(9);
        if (payload.starts_with("F ")) {
            CellFormat format;
            int n = -1;
            auto f = SplitView(payload, ' ');
            if (f.size() < 2 || !ParseInt(f[1], n) || n != static_cast<int>(formats.size()) ||
                !ParseFormat(payload, format)) {
                result.damaged = true;
                continue;
            }
            formats.push_back(format);
        } else if (payload.starts_with("R ")) {
            int index = -1;
            OrderRow row;
            bool cut = false;
            if (!ParseRow(payload, formats, index, row, cut) || index < expectedRow) {
                result.damaged = true;
                continue;
            }
            if (cut)
                result.damaged = true; // the full text survives in the kept copy
            if (index != expectedRow)
                result.damaged = true; // rows before this one were lost
            if (index == 0)
                result.hasHeader = true;
            expectedRow = index + 1;
            result.rows.push_back(std::move(row));
        } else if (payload.starts_with("E ")) {
            int count = -1;
            if (!ParseInt(payload.substr(2), count) || count != expectedRow ||
                count != static_cast<int>(result.rows.size()))
                result.damaged = true;
            ended = true;
        } else {
            result.damaged = true;
        }
    }
    if (!ended)
        result.damaged = true;
    return result;
}

int OrdersIn(const ParseResult& parsed)
{
    return static_cast<int>(parsed.rows.size()) - (parsed.hasHeader ? 1 : 0);
}

bool Save(OrderStore& store, const std::filesystem::path& file)
{
    std::lock_guard saveLock(store.SaveLock());
    // Written out under the store's read lock rather than from a copy of every row.
    std::string bytes;
    store.Read([&bytes](const std::vector<OrderRow>& rows) { bytes = Serialise(rows); });
    return WriteFileAtomically(file, bytes);
}

bool SaveToday(OrderStore& store, const std::filesystem::path& programFolder, const Clock& clock)
{
    return Save(store, TodayPath(programFolder, clock));
}

LoadResult Load(OrderStore& store, const std::filesystem::path& file)
{
    LoadResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        result.status = LoadResult::Status::Missing;
        return result;
    }
    bool ok = false;
    const std::string bytes = ReadAll(file, ok);
    if (!ok) {
        result.status = LoadResult::Status::Unreadable;
        result.damagedCopy = MoveUnreadableAside(file);
        return result;
    }
    ParseResult parsed = Parse(bytes);
    result.validOrders = OrdersIn(parsed);
    if (parsed.damaged) {
        // The original must survive the next save of the day, which replaces the file.
        result.status = LoadResult::Status::Damaged;
        result.damagedCopy = KeepDamagedCopy(file, bytes);
        if (!parsed.hasHeader) {
            OrderStore header;
            PrepareOrderGrid(header);
            parsed.rows.insert(parsed.rows.begin(), header.Row(0));
        }
    } else {
        result.status = LoadResult::Status::Loaded;
    }
    store.ReplaceAll(std::move(parsed.rows));
    return result;
}

QString WarningText(const std::filesystem::path& file, const LoadResult& result)
{
    const QString name = QString::fromStdString(file.filename().string());
    switch (result.status) {
    case LoadResult::Status::Damaged: {
        QString text =
            QStringLiteral("工单文件“%1”已损坏，已载入其中 %2 行有效记录。").arg(name).arg(result.validOrders);
        if (!result.damagedCopy.empty())
            text += QStringLiteral("\n原文件已另存为“%1”。")
                        .arg(QString::fromStdString(result.damagedCopy.filename().string()));
        else
            text += QStringLiteral("\n原文件未能另存，请先备份该文件再操作。");
        return text;
    }
    case LoadResult::Status::Unreadable:
        if (!result.damagedCopy.empty())
            return QStringLiteral("工单文件“%1”无法读取，已改名保存为“%2”，今天的记录将写入新文件。")
                .arg(name, QString::fromStdString(result.damagedCopy.filename().string()));
        return QStringLiteral("工单文件“%1”无法读取。").arg(name);
    default:
        return {};
    }
}

} // namespace lanjie::dayfile
