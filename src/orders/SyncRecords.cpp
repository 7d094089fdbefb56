/*
 * Turns the decoded synchronisation reply into records by scanning its GBK bytes one character at
 * a time, so a separator is matched only where a character begins. ParseSyncReply first requires
 * the "年" marker somewhere in the reply. It then splits records on "<br>" and fields on "~",
 * copying the first nine fields of every piece that has at least nine.
 */
#include "orders/SyncRecords.h"

#include "web/Encoding.h"

#include <string_view>

namespace lanjie {
namespace {

// Splits at separator, matching only where a character starts: a GBK trail byte can be "~".
std::vector<std::string_view> SplitOnCharacters(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The index moves by whole characters, so a "~" that is the second byte of a two-byte
    // character is stepped over instead of splitting the field.
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, separator.size(), separator) == 0) {
            parts.push_back(text.substr(start, i - start));
            i += separator.size();
            start = i;
        } else {
            i += encoding::GbkCharLength(text, i);
        }
    }
    // The tail after the last separator is always pushed: text without a separator yields one
    // part, and a trailing separator yields an empty last part.
    parts.push_back(text.substr(start));
    return parts;
}

bool ContainsOnCharacters(std::string_view text, std::string_view needle)
{
    for (std::size_t i = 0; i < text.size(); i += encoding::GbkCharLength(text, i)) {
        if (text.compare(i, needle.size(), needle) == 0)
            return true;
    }
    return false;
}

} // namespace

Text DecodeSyncReply(const ByteSet& body)
{
    return Utf8ToAnsi(body);
}

std::vector<SyncRecord> ParseSyncReply(const Text& reply)
{
    std::vector<SyncRecord> records;
    if (!ContainsOnCharacters(reply.Bytes(), "年"_gbk.Bytes()))
        return records;
    for (std::string_view piece : SplitOnCharacters(reply.Bytes(), "<br>")) {
        const std::vector<std::string_view> fields = SplitOnCharacters(piece, "~");
        if (fields.size() < 9)
            continue;
        SyncRecord record;
        for (std::size_t i = 0; i < record.fields.size(); ++i)
            record.fields[i] = Text(fields[i]);
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace lanjie
