#pragma once
// Small text routines shared by the two request engines and by the code that cuts values out of
// web replies: delimited cuts, request and response header handling, cookie texts, URL parts.
//
// All work on GBK texts; positions count bytes and start at 1. "Ignoring case" folds ASCII
// letters only, so the bytes of Chinese characters always compare exactly.

#include "web/Text.h"

namespace lanjie {

// Position (1-based) of needle at or after start, or -1; optionally ignoring ASCII case.
long long FindText(const Text& s, const Text& needle, long long start = 1, bool ignoreCase = false);
// Position of the last occurrence of needle that begins at or before start, or -1.
// A start of 0 or less means "from the end".
long long FindTextReverse(const Text& s, const Text& needle, long long start = 0, bool ignoreCase = false);
bool ContainsText(const Text& s, const Text& needle, bool ignoreCase = false);
Text LowerAscii(const Text& s);
// Leading and trailing spaces (0x20 only) removed.
Text TrimSpaces(const Text& s);
// Every occurrence removed, ASCII case ignored in the search.
Text RemoveAllNoCase(const Text& s, const Text& what);

// The text between the first before (searched from start) and the first after behind it; ""
// when either is missing. "#引号" in before and after stands for a double quote.
Text TextBetween(const Text& s, const Text& before, const Text& after, long long start = 1, bool ignoreCase = false);
// The text in front of the first sep at or after start; "" when sep is missing.
Text TextLeftOf(const Text& s, const Text& sep, long long start = 1, bool ignoreCase = false);
// The text behind the last sep (searched backwards from start, default: the end); "" when missing.
Text TextAfterLast(const Text& s, const Text& sep, long long start = 0, bool ignoreCase = false);
// Value of the first header line that begins with name (exact case): the text behind name + ": ".
Text HeaderValue(const Text& headers, const Text& name);
// Lines without ":" are dropped; each name gets a capital first letter per "-" piece; lines are
// joined with CR LF and no CR LF follows the last one.
Text NormaliseHeaderNames(const Text& headers);
Text CapitaliseFirst(const Text& s);
// Merges old cookies behind the new ones (a new value wins, "=deleted" cookies vanish); old is
// overwritten with the result, which is also returned. Empty items are dropped.
Text MergeCookies(Text& old, const Text& newCookies);
Text CookieName(const Text& item);
Text RemoveDuplicateItems(const Text& list, const Text& sep);

// URL parts as the second request engine takes them apart.
Text UrlHost(const Text& url, bool keepPort = false);
int UrlPort(const Text& url);
Text UrlPath(const Text& url);
Text TextAfterColon(const Text& s);

} // namespace lanjie
