#pragma once
// Shows a Text in test failures as readable UTF-8 instead of an object dump.

#include "web/Text.h"

#include <ostream>

namespace lanjie {
inline void PrintTo(const Text& text, std::ostream* os)
{
    *os << '"' << text.ToUtf8() << '"';
}
} // namespace lanjie
