// Every file of a target's corpus goes through the target's entry function. A parser fault that
// a fuzzer once found stays in the corpus, so it is tried again here; a broken rule aborts the
// test binary with the rule and the file named on stderr.

#include "FuzzTargets.h"
#include "common/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace lanjie::fuzz {
// A failure names the target instead of dumping its bytes.
void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.name;
}
} // namespace lanjie::fuzz

namespace {

namespace fs = std::filesystem;
using lanjie::fuzz::Target;

std::vector<fs::path> CorpusFiles(const Target& target)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(LANJIE_FUZZ_CORPUS) / target.name, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Replay : public testing::TestWithParam<Target>
{
};

TEST_P(Replay, EveryCorpusFileGoesThroughTheParser)
{
    const Target& target = GetParam();
    const std::vector<fs::path> files = CorpusFiles(target);
    ASSERT_FALSE(files.empty()) << "no seed corpus for " << target.name;
    for (const fs::path& file : files) {
        const std::string bytes = lanjie::test::ReadFileBytes(file);
        // Named before the call: a broken rule ends the process, and this says which input did it.
        std::fprintf(stderr, "replaying %s\n", file.string().c_str());
        EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
    }
}

// Empty and one-byte inputs are where off-by-one readers go first.
TEST_P(Replay, TinyInputs)
{
    const Target& target = GetParam();
    EXPECT_EQ(target.entry(nullptr, 0), 0);
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(target.entry(&byte, 1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay,
                         testing::ValuesIn(lanjie::fuzz::Targets().begin(), lanjie::fuzz::Targets().end()),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace
