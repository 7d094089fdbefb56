/*
 * Holds one nlohmann ordered_json value behind a shared pointer, so copies of a JsonObject share
 * it. Every accessor first turns its path text into Steps with ParsePath; the PathForm chosen
 * decides whether an empty path or a leading index is allowed. Readers walk the steps with Find
 * and convert the result with AsText or AsJsonText. Writers walk them with Place, which creates
 * only the final step. Incoming JSON text goes through ParseJson, which rejects over-deep nesting
 * before the library parses it. Member order is kept as inserted or parsed.
 */
#include "web/JsonObject.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace lanjie {

using Json = nlohmann::ordered_json;

// The value shared by a JsonObject and its copies; it starts as an empty object.
struct JsonObject::Value
{
    Json json = Json::object();
};

namespace {

// How an operation joins its path to the value (as the script forms did): a plain member path
// only; a member path or nothing (the root); or also a path that starts with an index.
enum class PathForm { Dot, DotOrRoot, BracketAware };

// An index step keeps its digits as name as well as its number, so Find can use it as a member
// name when the current value is an object.
struct Step
{
    bool isIndex = false;
    std::string name; // UTF-8
    std::size_t index = 0;
};
using Steps = std::vector<Step>;

bool IsNameStart(unsigned char c)
{
    // Any byte from 0x80 up counts, so UTF-8 encoded names pass without being checked as UTF-8.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}

bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// A member/index chain, or nothing at all: "a", "a.b", "a[2].c", "[0].Key" (bracket-aware only).
std::optional<Steps> ParsePath(const Text& path, PathForm form)
{
    const std::string p = path.ToUtf8();
    // An empty path means no value under Dot; under the other forms it means zero steps, which is
    // the root.
    if (p.empty()) {
        if (form == PathForm::Dot)
            return std::nullopt;
        return Steps{};
    }
    // Only the bracket-aware form may begin with an index, as in "[0].Key".
    if (p.front() == '[' && form != PathForm::BracketAware)
        return std::nullopt;
    Steps steps;
    std::size_t i = 0;
    // A small state machine: after a name comes "." or "["; after "." a name must follow.
    bool expectName = p.front() != '[';
    while (i < p.size()) {
        if (expectName) {
            if (!IsNameStart(static_cast<unsigned char>(p[i])))
                return std::nullopt;
            std::size_t end = i + 1;
            while (end < p.size() && IsNameChar(static_cast<unsigned char>(p[end])))
                ++end;
            steps.push_back({false, p.substr(i, end - i), 0});
            i = end;
            expectName = false;
            continue;
        }
        if (p[i] == '.') {
            expectName = true;
            ++i;
            // A trailing "." makes the whole path invalid.
            if (i == p.size())
                return std::nullopt;
            continue;
        }
        if (p[i] != '[')
            return std::nullopt;
        std::size_t end = ++i;
        while (end < p.size() && p[end] >= '0' && p[end] <= '9')
            ++end;
        // An index needs one to nine digits and a closing "]", which keeps stoul in range: "a[12]"
        // gives a, then 12; "a[]" and "a[1234567890]" are rejected.
        if (end == i || end >= p.size() || p[end] != ']' || end - i > 9)
            return std::nullopt;
        steps.push_back({true, p.substr(i, end - i), static_cast<std::size_t>(std::stoul(p.substr(i, end - i)))});
        i = end + 1;
    }
    if (expectName)
        return std::nullopt;
    return steps;
}

// An unparsable path reads as missing. Objects are searched by name, arrays accept only index
// steps within bounds, and a scalar ends the walk with nothing.
const Json* Find(const Json& root, const std::optional<Steps>& steps)
{
    if (!steps)
        return nullptr;
    const Json* at = &root;
    for (const Step& step : *steps) {
        if (at->is_object()) {
            auto it = at->find(step.name); // an index on an object names the member of its digits
            if (it == at->end())
                return nullptr;
            at = &*it;
        } else if (at->is_array() && step.isIndex) {
            if (step.index >= at->size())
                return nullptr;
            at = &(*at)[step.index];
        } else {
            return nullptr;
        }
    }
    return at;
}

// The place a write goes to: every step but the last must exist; the last is made. Null when the
// path can't take a value (a missing parent, a member of a string).
Json* Place(Json& root, const std::optional<Steps>& steps)
{
    // Example: "a[3]" on {"a":[1]} grows the array to [1,null,null,null] and returns element 3;
    // "a.b.c" with no b returns null.
    if (!steps)
        return nullptr;
    Json* at = &root;
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const Step& step = (*steps)[i];
        const bool last = i + 1 == steps->size();
        if (at->is_object()) {
            if (!last && !at->contains(step.name))
                return nullptr;
            // On an object, operator[] inserts a null member when the name is missing;
            // intermediates were checked above, so only the last step can be created.
            at = &(*at)[step.name];
        } else if (at->is_array() && step.isIndex) {
            if (step.index >= at->size()) {
                if (!last)
                    return nullptr;
                at->get_ref<Json::array_t&>().resize(step.index + 1); // the gap holds nulls
            }
            at = &(*at)[step.index];
        } else {
            return nullptr;
        }
    }
    return at;
}

// Counts bracket depth outside strings, skipping escaped characters. A text deeper than kMaxDepth
// is refused before the library parses it recursively. Stray closers just lower the count.
bool TooDeep(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > JsonObject::kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<Json> ParseJson(const Text& text)
{
    const std::string utf8 = text.ToUtf8();
    if (TooDeep(utf8))
        return std::nullopt;
    // Parsing with exceptions off: a bad text gives a discarded value, not a throw.
    Json parsed = Json::parse(utf8, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::string Dump(const Json& json)
{
    // Compact output; invalid UTF-8 in strings is replaced rather than thrown on.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Text NumberText(const Json& number)
{
    if (number.is_number_float()) {
        const double d = number.get<double>();
        // A whole-valued float below 1e21 prints without a fraction: 3.0 gives "3". Larger,
        // fractional or non-finite values use the library's text.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.0f", d);
            return Text(buffer);
        }
    }
    return Text(Dump(number));
}

Text AsText(const Json* json)
{
    // A null member and a missing one both read as empty text.
    if (!json || json->is_null())
        return {};
    if (json->is_string())
        return Text::FromUtf8(json->get_ref<const std::string&>());
    if (json->is_boolean())
        return Text(json->get<bool>() ? "true" : "false");
    if (json->is_number())
        return NumberText(*json);
    return Text::FromUtf8(Dump(*json));
}

Text AsJsonText(const Json* json)
{
    return json ? Text::FromUtf8(Dump(*json)) : Text();
}

// A value as written: raw (a JSON text) or as a string.
std::optional<Json> ValueFrom(const Text& value, bool raw)
{
    if (raw)
        return ParseJson(value);
    // Non-raw input always becomes a JSON string of its UTF-8 text.
    return Json(value.ToUtf8());
}

// Element index of an array (or the member named by its digits).
const Json* ItemOf(const Json* list, int index)
{
    // On an object, index 2 looks up the member named "2".
    if (!list || index < 0)
        return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (list->is_array())
        return at < list->size() ? &(*list)[at] : nullptr;
    if (list->is_object()) {
        auto it = list->find(std::to_string(index));
        return it == list->end() ? nullptr : &*it;
    }
    return nullptr;
}

} // namespace

// Each constructed object gets its own value; only copies share.
JsonObject::JsonObject() : m_value(std::make_shared<Value>()) {}

bool JsonObject::Parse(const Text& text)
{
    auto parsed = ParseJson(text);
    if (!parsed) {
        // After a failed parse the value is null, not the previous content.
        m_value->json = nullptr;
        return false;
    }
    m_value->json = std::move(*parsed);
    // "null" is valid JSON, so it is stored, yet reported as false.
    return !m_value->json.is_null();
}

Text JsonObject::ToJson() const
{
    return AsJsonText(&m_value->json);
}

void JsonObject::SetValue(const Text& path, Text& value, bool asJson)
{
    // This overload writes "{}" back into the caller's variable before delegating.
    if (asJson && value.Empty())
        value = Text("{}");
    SetValue(path, static_cast<const Text&>(value), asJson);
}

void JsonObject::SetValue(const Text& path, const Text& value, bool asJson)
{
    if (asJson) {
        // An invalid JSON text leaves the member unchanged.
        SetJson(path, value.Empty() ? Text("{}") : value);
        return;
    }
    // An unusable path changes nothing.
    if (Json* place = Place(m_value->json, ParsePath(path, PathForm::Dot)))
        *place = value.ToUtf8();
}

void JsonObject::SetJson(const Text& path, const Text& json)
{
    auto parsed = ParseJson(json);
    if (!parsed)
        return;
    if (Json* place = Place(m_value->json, ParsePath(path, PathForm::Dot)))
        *place = std::move(*parsed);
}

void JsonObject::SetNumber(const Text& path, double number)
{
    // The Dot form cannot name the root, so an empty path writes nothing. Whole numbers below 2^53
    // are stored as integers, so 7.0 stores 7. 7.5 and 2^53 stay doubles.
    Json* place = Place(m_value->json, ParsePath(path, PathForm::Dot));
    if (!place)
        return;
    // A whole number is written as one (7, not 7.0), as a script's number would be.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
        *place = static_cast<long long>(number);
    else
        *place = number;
}

double JsonObject::GetNumber(const Text& path) const
{
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::Dot));
    if (!json)
        return 0;
    if (json->is_number())
        return json->get<double>();
    // true reads 1 and false reads 0.
    if (json->is_boolean())
        return json->get<bool>() ? 1 : 0;
    if (json->is_string()) {
        const std::string& s = json->get_ref<const std::string&>();
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        // A string counts only when strtod consumes it whole: "12" gives 12; "12abc" or "" gives
        // 0.
        return end && *end == '\0' && !s.empty() ? d : 0;
    }
    return 0;
}

Text JsonObject::GetJson(const Text& path) const
{
    return AsJsonText(Find(m_value->json, ParsePath(path, PathForm::Dot)));
}

Text JsonObject::GetValue(const Text& path, bool asJson) const
{
    // The bracket-aware form lets "[0].Key" reach into a root array, which GetJson's Dot form
    // refuses.
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::BracketAware));
    return asJson ? AsJsonText(json) : AsText(json);
}

JsonObject JsonObject::GetObject(const Text& path) const
{
    JsonObject copy;
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::BracketAware));
    // A missing member gives a copy holding null; otherwise a deep copy that no longer shares with
    // this object.
    copy.m_value->json = json ? *json : Json(nullptr);
    return copy;
}

int JsonObject::Count(const Text& path) const
{
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::BracketAware));
    // Strings, numbers, booleans and null all count 0.
    if (!json || !(json->is_object() || json->is_array()))
        return 0;
    return static_cast<int>(json->size());
}

void JsonObject::Push(const Text& value, const Text& path, bool raw)
{
    auto element = ValueFrom(value, raw);
    // An empty path targets the root. A target that is not an array, including a member Place just
    // created as null, is replaced by an empty array first, discarding what it held.
    Json* place = Place(m_value->json, ParsePath(path, PathForm::DotOrRoot));
    if (!element || !place)
        return;
    if (!place->is_array())
        *place = Json::array();
    place->push_back(std::move(*element));
}

JsonObject JsonObject::GetItemObject(int index, const Text& path) const
{
    JsonObject copy;
    // The index applies to the root for an empty path, otherwise to the member found.
    const Json* json = ItemOf(Find(m_value->json, ParsePath(path, PathForm::DotOrRoot)), index);
    copy.m_value->json = json ? *json : Json(nullptr);
    return copy;
}

Text JsonObject::GetItem(int index, const Text& path, bool asJson) const
{
    const Json* json = ItemOf(Find(m_value->json, ParsePath(path, PathForm::DotOrRoot)), index);
    return asJson ? AsJsonText(json) : AsText(json);
}

void JsonObject::SetItem(int index, const Text& value, bool raw)
{
    auto element = ValueFrom(value, raw);
    if (!element || index < 0)
        return;
    // The path "[n]" lets Place grow a root array with nulls, or set the member named by the
    // digits on an object root.
    if (Json* place = Place(m_value->json, ParsePath(Text("[" + std::to_string(index) + "]"), PathForm::BracketAware)))
        *place = std::move(*element);
}

void JsonObject::RemoveItem(int index)
{
    Json& root = m_value->json;
    if (!root.is_array())
        return;
    // As splice: a negative index counts from the end.
    long long at = index < 0 ? static_cast<long long>(root.size()) + index : index;
    // Indexes below minus the size clamp to 0: with 3 elements, -1 removes element 2 and -5
    // removes element 0.
    if (at < 0)
        at = 0;
    if (static_cast<std::size_t>(at) < root.size())
        root.erase(static_cast<std::size_t>(at));
}

void JsonObject::RemovePathItem(const Text& path)
{
    // Splits at the first "[" and the following "]". The prefix is a Dot path, so "[0]" alone,
    // with its empty prefix, does nothing. The digits go through ToInt, so a negative index counts
    // from the end.
    const std::string p = path.Bytes();
    const auto open = p.find('[');
    const auto close = open == std::string::npos ? std::string::npos : p.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return;
    JsonObject list;
    list.m_value->json = nullptr;
    if (const Json* json = Find(m_value->json, ParsePath(Text(p.substr(0, open)), PathForm::Dot)))
        list.m_value->json = *json;
    else
        return;
    // RemoveItem works on a copy; if the member is not an array, the copy is written back
    // unchanged.
    list.RemoveItem(static_cast<int>(Text(p.substr(open + 1, close - open - 1)).ToInt()));
    if (Json* place = Place(m_value->json, ParsePath(Text(p.substr(0, open)), PathForm::Dot)))
        *place = std::move(list.m_value->json);
}

void JsonObject::Clear(int type)
{
    // Codes Missing and Object give {}, Array gives []; any other code leaves the value as it is.
    if (type == Missing || type == Object)
        m_value->json = Json::object();
    else if (type == Array)
        m_value->json = Json::array();
}

void JsonObject::SetRoot(const Text& value, bool raw)
{
    // Invalid raw JSON leaves the root unchanged.
    if (auto json = ValueFrom(value, raw))
        m_value->json = std::move(*json);
}

bool JsonObject::Has(const Text& path) const
{
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::Dot));
    // A member holding null counts as absent.
    return json && !json->is_null();
}

int JsonObject::GetKeys(std::vector<Text>& keys, const Text& path) const
{
    keys.clear();
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::BracketAware));
    if (json && json->is_object()) {
        // Keys come out in stored order, which ordered_json keeps as inserted or parsed.
        for (auto it = json->begin(); it != json->end(); ++it)
            keys.push_back(Text::FromUtf8(it.key()));
    } else if (json && json->is_array()) {
        for (std::size_t i = 0; i < json->size(); ++i)
            keys.push_back(Text::Number(static_cast<long long>(i)));
    }
    return static_cast<int>(keys.size());
}

int JsonObject::GetType(const Text& path) const
{
    const Json* json = Find(m_value->json, ParsePath(path, PathForm::DotOrRoot));
    // Null and absent both give Missing; Other covers the library's remaining kinds.
    if (!json || json->is_null())
        return Missing;
    if (json->is_string())
        return String;
    if (json->is_number())
        return Number;
    if (json->is_boolean())
        return Boolean;
    if (json->is_array())
        return Array;
    if (json->is_object())
        return Object;
    return Other;
}

void JsonObject::Reset()
{
    // Same result as Clear(Object).
    m_value->json = Json::object();
}

} // namespace lanjie
