#pragma once
// Reading the web service's list of today's orders (the synchronisation reply) into records,
// and the state each record gives its grid row.
//
// Reply: UTF-8 on the wire; after decoding, records separated by "<br>", each holding the order
// columns 1 to 9 separated by "~". A reply without "年" anywhere holds no records (an empty or
// failed download, for instance).

#include "web/Text.h"

#include <array>
#include <vector>

namespace lanjie {

struct SyncRecord
{
    std::array<Text, 9> fields; // order columns 1 to 9
    // The order column 1..9 this record carries.
    const Text& Column(int column) const { return fields.at(static_cast<std::size_t>(column - 1)); }
    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

// The reply body as GBK text.
Text DecodeSyncReply(const ByteSet& body);

// The records of a decoded reply, in order. Pieces with fewer than nine fields (the empty piece
// after a trailing "<br>", the lines of an error page) are not records and are left out; fields
// beyond the ninth are ignored. Separators are only recognised on character boundaries, so a
// Chinese character whose second byte happens to be "~" stays whole.
std::vector<SyncRecord> ParseSyncReply(const Text& reply);

} // namespace lanjie
