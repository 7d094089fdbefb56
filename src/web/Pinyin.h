#pragma once
// Pinyin initials: the first letter of a Chinese character's first (most common) Hanyu Pinyin
// reading. Polyphones take their first reading only (行 -> X, 长 -> Z, 重 -> Z, 乐 -> L).
//
// The readings cover the GBK character set (the table is generated once by
// scripts/gen-pinyin-table.py and kept in PinyinTable.inc). ASCII characters, symbols and the
// few Chinese characters without a reading have no initial.

#include "web/Text.h"

#include <string_view>

namespace lanjie {

// Upper-case initial 'A'..'Z' of the GBK double-byte code (lead << 8 | trail), or 0.
char PinyinInitialOfGbkCode(unsigned code);
// Upper-case initial of a character given as one UTF-16 unit, or 0.
char PinyinInitial(char16_t character);
// Upper-case initial of the GBK character starting at gbk[i], or 0; length gets the character's
// byte length (1 or 2, 0 at the end of the text).
char PinyinInitialAt(std::string_view gbk, std::size_t i, std::size_t& length);
// Upper-case initial of the text's first character, or 0 for an empty text or a first character
// without a reading (an ASCII letter included: it is not a Chinese reading).
char FirstPinyinInitial(const Text& text);

// The short spelling (简拼) of a name: every character whose half-width form is ASCII (full-width
// letters, digits, punctuation and the ideographic space included) is kept as that ASCII
// character; every other character adds the lower-case initial of its first reading, or nothing
// when it has none. 水龙头 DN15 -> "slt DN15".
Text PinyinInitials(const Text& name);

} // namespace lanjie
