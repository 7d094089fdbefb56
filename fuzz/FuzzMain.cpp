// The libFuzzer program of one target; LANJIE_FUZZ_TARGET names it (targets/FuzzTargets.cpp).

#include "targets/FuzzTargets.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The entry is looked up by name in the target table once, on the first input, and the static
    // keeps it for every later input.
    static const lanjie::fuzz::Entry entry = [] {
        for (const auto& target : lanjie::fuzz::Targets()) {
            if (std::strcmp(target.name, LANJIE_FUZZ_TARGET) == 0)
                return target.entry;
        }
        lanjie::fuzz::RuleBroken("the target is in the table", __FILE__, __LINE__);
    }();
    return entry(data, size);
}
