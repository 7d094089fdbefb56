/*
 * Tests JsonObject, a handle on one JSON value that is read and written through path strings:
 * dotted member names and bracketed non-negative indexes, optionally starting with an index. Most
 * reads run against a shortened messaging-service reply, parsed by Reply(). The tests cover
 * reading each kind of member as plain text, as JSON or as a type code, and the two kinds of
 * copying. Objects taken out with GetObject or GetItemObject are detached copies, while copying a
 * JsonObject itself shares one value. They also cover the strict parser, the limit on nesting
 * depth, counts and keys, and the writers. A path that is not a plain member/index chain reads
 * like a missing member.
 */
#include "web/JsonObject.h"

#include "common/PrintText.h"

#include <gtest/gtest.h>

#include <string>

using namespace lanjie;

namespace {

// Decodes the literal as UTF-8, since several values here hold Chinese characters.
Text T(const std::string& s)
{
    return Text::FromUtf8(s);
}

// A reply as the messaging service sends one (shortened).
const char* kReply = R"({"BaseResponse":{"Ret":0,"ErrMsg":""},"AddMsgCount":3,
 "AddMsgList":[{"FromUserName":"@@g1","ToUserName":"@me","Content":"启动微信服务","MsgType":1},
               {"FromUserName":"@p2","ToUserName":"@me","Content":"say \"hi\"","MsgType":1},
               {"FromUserName":"@p3","ToUserName":"@me","Content":"","MsgType":51}],
 "SyncKey":{"Count":4,"List":[{"Key":1,"Val":700001},{"Key":2,"Val":700002},{"Key":3,"Val":700003},{"Key":1000,"Val":1700000000}]},
 "User":{"NickName":"岚捷后勤","Uin":1234567890,"Vip":false,"Score":2.5,"Big":1e20,"Gone":null,"Tags":[]}})";

// This uses EXPECT_TRUE because gtest's fatal ASSERT macros can only be used in functions
// returning void. A failed parse is reported, and the test goes on with whatever o holds.
JsonObject Reply()
{
    JsonObject o;
    EXPECT_TRUE(o.Parse(T(kReply)));
    return o;
}

// One row: a path and what each of the three readers must give for it.
struct ReadCase
{
    const char* path;
    const char* text; // GetValue
    const char* json; // GetValue asJson
    int type;         // GetType
};

} // namespace

// Every kind of member read through GetValue, GetValue asJson and GetType, by paths of every form.
TEST(JsonObject, ReadsMembersAsThePathNamesThem)
{
    // GetValue gives strings unquoted and unescaped, while asJson gives them quoted and escaped. A
    // null reads as empty text, as "null" in JSON, and has the type Missing. 1e20 reads as full
    // digits in text but as "1e+20" in JSON. Objects and arrays read as compact JSON both ways.
    const ReadCase cases[] = {
        {"SyncKey.Count", "4", "4", JsonObject::Number},
        {"AddMsgList[0].Content", "启动微信服务", "\"启动微信服务\"", JsonObject::String},
        {"AddMsgList[1].Content", "say \"hi\"", "\"say \\\"hi\\\"\"", JsonObject::String},
        {"AddMsgList[2].Content", "", "\"\"", JsonObject::String},
        {"SyncKey.List[3].Val", "1700000000", "1700000000", JsonObject::Number},
        {"User.NickName", "岚捷后勤", "\"岚捷后勤\"", JsonObject::String},
        {"User.Uin", "1234567890", "1234567890", JsonObject::Number},
        {"User.Vip", "false", "false", JsonObject::Boolean},
        {"User.Score", "2.5", "2.5", JsonObject::Number},
        {"User.Big", "100000000000000000000", "1e+20", JsonObject::Number},
        {"User.Gone", "", "null", JsonObject::Missing},
        {"User.Tags", "[]", "[]", JsonObject::Array},
        {"BaseResponse", R"({"Ret":0,"ErrMsg":""})", R"({"Ret":0,"ErrMsg":""})", JsonObject::Object},
        // Missing members, beyond the end of an array, a member of a string.
        {"User.Missing", "", "", JsonObject::Missing},
        {"AddMsgList[3].Content", "", "", JsonObject::Missing},
        {"User.NickName.length", "", "", JsonObject::Missing},
        // Not a member/index chain: refused like a missing member, never evaluated.
        {"User['NickName']", "", "", JsonObject::Missing},
        {"User.NickName;x=1", "", "", JsonObject::Missing},
        {"constructor.constructor('return 1')()", "", "", JsonObject::Missing},
        {"SyncKey..Count", "", "", JsonObject::Missing},
        {"SyncKey.", "", "", JsonObject::Missing},
        {"AddMsgList[-1]", "", "", JsonObject::Missing},
        {"AddMsgList[0", "", "", JsonObject::Missing},
        {" User", "", "", JsonObject::Missing},
    };
    // const, so all three readers are shown to work on a const object.
    const JsonObject reply = Reply();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reply.GetValue(T(c.path)), T(c.text));
        EXPECT_EQ(reply.GetValue(T(c.path), true), T(c.json));
        EXPECT_EQ(reply.GetType(T(c.path)), c.type);
    }
}

TEST(JsonObject, ObjectsAndElementsAreCopiesOfTheirOwn)
{
    const JsonObject reply = Reply();
    // The copied array keeps its four elements and reports the Array type; Count on an array
    // counts its elements.
    JsonObject list = reply.GetObject(T("SyncKey.List"));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetType(), JsonObject::Array);
    JsonObject first = list.GetItemObject(0);
    EXPECT_EQ(first.GetValue(T("Key")), T("1"));
    EXPECT_EQ(first.GetValue(T("Val")), T("700001"));
    EXPECT_EQ(list.GetItem(3, {}, true), T(R"({"Key":1000,"Val":1700000000})"));
    // The path starts with an index because this object's root is an array.
    EXPECT_EQ(list.GetValue(T("[1].Val")), T("700002")); // a path may start with an index
    EXPECT_EQ(reply.GetItem(1, T("SyncKey.List"), true), T(R"({"Key":2,"Val":700002})"));
    EXPECT_EQ(reply.GetObject(T("AddMsgList")).Count(), 3);

    // Changes to a taken-out object do not reach the reply, and the other way round.
    first.SetNumber(T("Key"), 9);
    list.RemoveItem(0);
    // Both reads go to the reply, which still holds its first element's original Key and all four
    // items.
    EXPECT_EQ(reply.GetValue(T("SyncKey.List[0].Key")), T("1"));
    EXPECT_EQ(reply.GetObject(T("SyncKey.List")).Count(), 4);

    // Missing members give objects that hold nothing.
    EXPECT_EQ(reply.GetObject(T("NoSuch")).Count(), 0);
    EXPECT_EQ(reply.GetObject(T("NoSuch")).GetType(), JsonObject::Missing);
    // An index past the end gives an empty object, and every read from it gives empty text.
    EXPECT_EQ(list.GetItemObject(10).GetValue(T("Key")), T(""));
    EXPECT_EQ(list.GetItem(10), T(""));
}

TEST(JsonObject, CopiesShareOneValue)
{
    JsonObject a;
    // Unlike GetObject, copying the handle shares the value. Writes through either copy, Parse and
    // Reset among them, show through the other, and assignment (c = b) joins the same value.
    JsonObject b = a;
    a.SetValue(T("name"), T("岚捷"));
    EXPECT_EQ(b.GetValue(T("name")), T("岚捷"));
    b.Parse(T(R"({"x":[1,2]})"));
    EXPECT_EQ(a.ToJson(), T(R"({"x":[1,2]})"));
    JsonObject c;
    c = b;
    // Reset through c empties the value shared by a, b and c, which then prints as "{}".
    c.Reset();
    EXPECT_EQ(a.ToJson(), T("{}"));
}

TEST(JsonObject, ParseAcceptsJsonOnly)
{
    struct Case
    {
        const char* text;
        bool result;
        const char* json; // ToJson afterwards
    };
    // Only one complete JSON value is accepted. A bare "null", single quotes, unquoted keys,
    // trailing text and script statements are all refused, and after any refusal ToJson gives
    // "null".
    const Case cases[] = {
        {"{\"a\":1}", true, "{\"a\":1}"},
        {"[1,2,3]", true, "[1,2,3]"},
        {"\"text\"", true, "\"text\""},
        {"12", true, "12"},
        {"", false, "null"},
        {"null", false, "null"},
        {"{\"a\":", false, "null"},
        {"{'a':1}", false, "null"},
        {"{a:1}", false, "null"},
        {"alert(1)", false, "null"},
        {"{\"a\":1} trailing", false, "null"},
        {"window.QRLogin.code = 200;", false, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonObject o;
        EXPECT_EQ(o.Parse(T(c.text)), c.result);
        EXPECT_EQ(o.ToJson(), T(c.json));
        // Still usable afterwards.
        EXPECT_EQ(o.GetValue(T("a")), c.result && std::string(c.text).starts_with("{") ? T("1") : T(""));
    }
}

TEST(JsonObject, DeepNestingIsRefusedWithoutACrash)
{
    // 200000 open brackets go beyond the depth limit. Parse fails and leaves the type Missing, and
    // the test expects no crash.
    const std::string deep(200000, '[');
    JsonObject o;
    EXPECT_FALSE(o.Parse(Text(deep + std::string(200000, ']'))));
    EXPECT_EQ(o.GetType(), JsonObject::Missing);

    // Nesting a reply really has is read to the bottom.
    std::string nested = "1";
    // 100 wrappers of {"n":...}; the path below gets one "n" plus 99 ".n", so it names all 100
    // levels and reaches the 1.
    for (int i = 0; i < 100; ++i)
        nested = "{\"n\":" + nested + "}";
    EXPECT_TRUE(o.Parse(Text(nested)));
    std::string path = "n";
    for (int i = 1; i < 100; ++i)
        path += ".n";
    EXPECT_EQ(o.GetValue(Text(path)), T("1"));
}

TEST(JsonObject, CountsKeysAndTypes)
{
    JsonObject o;
    ASSERT_TRUE(o.Parse(T(R"({"a":1,"b":"x","e":[],"o":{},"n":null,"t":true})")));
    // Count is 0 for an empty array, an empty object, a scalar or a missing member. On the root
    // object it counts all six keys, the null one included.
    EXPECT_EQ(o.Count(T("e")), 0);
    EXPECT_EQ(o.Count(T("o")), 0);
    EXPECT_EQ(o.Count(), 6);
    EXPECT_EQ(o.Count(T("a")), 0);
    EXPECT_EQ(o.Count(T("missing")), 0);
    std::vector<Text> keys;
    // GetKeys lists keys in document order and returns their number. The second call replaces the
    // vector's contents instead of appending to it (6, then 2).
    EXPECT_EQ(o.GetKeys(keys), 6);
    EXPECT_EQ(keys, (std::vector<Text>{T("a"), T("b"), T("e"), T("o"), T("n"), T("t")}));
    JsonObject two;
    two.Parse(T(R"({"a":1,"b":2})"));
    EXPECT_EQ(two.GetKeys(keys), 2);
    EXPECT_EQ(keys, (std::vector<Text>{T("a"), T("b")}));
    EXPECT_EQ(two.Count(), 2);
    // A null member counts as absent: its type is Missing and Has gives false.
    EXPECT_EQ(o.GetType(T("n")), JsonObject::Missing);
    EXPECT_EQ(o.GetType(T("t")), JsonObject::Boolean);
    EXPECT_EQ(o.GetType(T("a")), JsonObject::Number);
    EXPECT_EQ(o.GetType(T("o")), JsonObject::Object);
    EXPECT_EQ(o.GetType(T("e")), JsonObject::Array);
    EXPECT_EQ(o.GetType(T("b")), JsonObject::String);
    EXPECT_TRUE(o.Has(T("a")));
    EXPECT_FALSE(o.Has(T("n")));
    EXPECT_FALSE(o.Has(T("missing")));
    EXPECT_EQ(o.GetNumber(T("a")), 1.0);
    // GetNumber of a string member gives 0.
    EXPECT_EQ(o.GetNumber(T("b")), 0.0);
}

TEST(JsonObject, WritersChangeWhatThePathNames)
{
    JsonObject o;
    // Quotes, backslash, CR and LF come back unchanged from GetValue and are escaped by ToJson.
    o.SetValue(T("name"), T("it's \"quoted\"\\ \r\n"));
    EXPECT_EQ(o.GetValue(T("name")), T("it's \"quoted\"\\ \r\n"));
    EXPECT_EQ(o.ToJson(), T(R"({"name":"it's \"quoted\"\\ \r\n"})"));

    Text empty;
    // With the third argument true the text is parsed as JSON. An empty text becomes {}, and that
    // text is also written back into the caller's variable.
    o.SetValue(T("obj"), empty, true);
    EXPECT_EQ(empty, T("{}")); // the caller's variable receives it too
    o.SetValue(T("obj.list"), T("[1,2,3]"), true);
    // Removing index 1 shifts the later elements down: [1,2,3] becomes [1,3].
    o.RemovePathItem(T("obj.list[1]"));
    EXPECT_EQ(o.GetJson(T("obj.list")), T("[1,3]"));
    o.SetNumber(T("obj.list[3]"), 7); // past the end: the gap holds null
    EXPECT_EQ(o.GetJson(T("obj.list")), T("[1,3,null,7]"));
    o.SetJson(T("obj.list"), T("not json")); // refused: nothing changes
    EXPECT_EQ(o.GetJson(T("obj.list")), T("[1,3,null,7]"));
    o.SetValue(T("missing.child"), T("x")); // a missing parent takes nothing
    EXPECT_FALSE(o.Has(T("missing")));

    o.Push(T("a"), T("name")); // not an array: becomes one first
    // With the flag the pushed text is parsed, so an object is appended, not a string.
    o.Push(T("{\"k\":1}"), T("name"), true);
    EXPECT_EQ(o.GetJson(T("name")), T(R"(["a",{"k":1}])"));

    JsonObject list;
    // Clear(Array) makes the root an empty array; Push and SetItem with no path act on that root.
    list.Clear(JsonObject::Array);
    list.Push(T("x"));
    list.Push(T("2"), {}, true);
    list.SetItem(0, T("y"));
    EXPECT_EQ(list.ToJson(), T(R"(["y",2])"));
    list.RemoveItem(0);
    EXPECT_EQ(list.ToJson(), T("[2]"));
    list.Clear(3); // no such code: nothing
    EXPECT_EQ(list.ToJson(), T("[2]"));
    // Without the flag SetRoot stores the text as a JSON string; with it, the text is parsed.
    list.SetRoot(T("plain"));
    EXPECT_EQ(list.ToJson(), T("\"plain\""));
    list.SetRoot(T("{\"z\":true}"), true);
    EXPECT_EQ(list.GetValue(T("z")), T("true"));
    // Clearing to Missing leaves an empty object, not null.
    list.Clear(JsonObject::Missing);
    EXPECT_EQ(list.ToJson(), T("{}"));
}
