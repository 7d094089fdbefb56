#pragma once
// JsonObject: one JSON value, read and changed by member paths written the way a script writes
// member access ("SyncKey.List", "AddMsgList[2].Content", "[0].Key"). It is how the messaging
// gateway reads the service's replies.
//
// The value is held by a JSON library and paths are parsed as chains of member names and
// [index] steps; nothing is ever evaluated as script. A path that is not such a chain names
// nothing, like a missing member: readers give their empty result and writers change nothing.
//
// Copies share one value: a change made through a copy is seen by the original. GetObject and
// GetItemObject give independent deep copies. An object and its copies belong to one thread.
//
// Texts in and out are GBK; the value is kept as UTF-8. Reading a member as text gives a string's
// characters without quotes, a number's decimal text, "true"/"false", and "" for null or a
// missing member; an object or array read as text gives its JSON text.

#include "web/Text.h"

#include <memory>
#include <vector>

namespace lanjie {

class JsonObject
{
public:
    // Type codes of GetType and Clear.
    enum Type { Missing = 0, Boolean = 1, Number = 2, Object = 4, Array = 5, String = 6, Other = -1 };

    // Starts as an empty object ({}).
    JsonObject();

    // Replaces the value with the parsed text; false (and the value null) when the text is not
    // JSON, is nested deeper than kMaxDepth, or is "null".
    bool Parse(const Text& text);
    // The value's JSON text ("" when the value is missing).
    Text ToJson() const;

    // Sets a member: as text (a JSON string) or, asJson, the parsed JSON value; an empty JSON
    // value counts as "{}" and the caller's variable receives "{}" too.
    void SetValue(const Text& path, Text& value, bool asJson = false);
    void SetValue(const Text& path, const Text& value, bool asJson = false);
    void SetJson(const Text& path, const Text& json);
    void SetNumber(const Text& path, double number);
    // A member as a number (0 when it is none).
    double GetNumber(const Text& path) const;
    // A member's JSON text ("" when missing).
    Text GetJson(const Text& path) const;
    // A member as text, or its JSON text.
    Text GetValue(const Text& path, bool asJson = false) const;
    // A deep copy of a member (the root for an empty path).
    JsonObject GetObject(const Text& path = {}) const;
    // Elements of an array, members of an object; 0 for anything else.
    int Count(const Text& path = {}) const;
    // Appends to an array; a member that is not an array first becomes an empty one. The value
    // goes in as a string, or raw as a JSON value.
    void Push(const Text& value, const Text& path = {}, bool raw = false);
    JsonObject GetItemObject(int index, const Text& path = {}) const;
    Text GetItem(int index, const Text& path = {}, bool asJson = false) const;
    // The root's element (or member named by the index digits).
    void SetItem(int index, const Text& value, bool raw = false);
    // Removes an element of the root array.
    void RemoveItem(int index);
    // Removes the element a path such as "list[3]" names.
    void RemovePathItem(const Text& path);
    // 0 or 4: an empty object; 5: an empty array; any other code: nothing.
    void Clear(int type);
    void SetRoot(const Text& value, bool raw = false);
    // The member exists and is not null.
    bool Has(const Text& path) const;
    // Member names of an object (indexes of an array) into keys; their number.
    int GetKeys(std::vector<Text>& keys, const Text& path = {}) const;
    int GetType(const Text& path = {}) const;
    // The value becomes an empty object.
    void Reset();

    // Parsing refuses texts nested deeper than this (the value is walked recursively).
    static constexpr int kMaxDepth = 512;

private:
    struct Value;
    std::shared_ptr<Value> m_value;
};

} // namespace lanjie
