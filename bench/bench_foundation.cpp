// Text conversions, regular expressions and configuration reads.
// Goals: Utf8ToAnsi / AnsiToUtf8 >= 150 MB/s over 1 MiB of mixed text; Create + every GetMatch of
// "[0-9]" over 64 KiB <= 2 ms; one key out of a 2,000-key configuration file <= 1 ms; a list of
// 100,000 entries read whole <= 200 ms.
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "web/Encoding.h"
#include "web/RegexObject.h"

#include <benchmark/benchmark.h>

using namespace lanjie;

namespace {

std::string MixedUtf8(std::size_t bytes)
{
    const std::string piece = "门诊楼3楼 水龙头漏水 call 61234, 维修中心（东院）派工 2024年3月9日8时5分7秒; ";
    std::string out;
    while (out.size() < bytes)
        out += piece;
    out.resize(bytes);
    // Keep whole characters only.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
        out.pop_back();
    return out;
}

void BM_Utf8ToAnsi(benchmark::State& state)
{
    const ByteSet input = ToByteSet(MixedUtf8(1 << 20));
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToAnsi(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Utf8ToAnsi)->Unit(benchmark::kMillisecond);

void BM_AnsiToUtf8(benchmark::State& state)
{
    const Text input = Utf8ToAnsi(ToByteSet(MixedUtf8(1 << 20)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AnsiToUtf8(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.Size()));
}
BENCHMARK(BM_AnsiToUtf8)->Unit(benchmark::kMillisecond);

void BM_RegexDigits64K(benchmark::State& state)
{
    const Text subject = Utf8ToAnsi(ToByteSet(MixedUtf8(64 * 1024)));
    for (auto _ : state) {
        RegexObject re;
        re.Create(Text::Ascii("[0-9]"), subject);
        Text all;
        for (int i = 1; i <= re.MatchCount(); ++i)
            all += re.GetMatch(i);
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(BM_RegexDigits64K)->Unit(benchmark::kMillisecond);

void BM_ConfigReadOneKeyOf2000(benchmark::State& state)
{
    test::TempDir dir;
    std::string content = Text::FromUtf8("[病区电话]\r\n").Bytes();
    for (int i = 0; i < 2000; ++i)
        content +=
            "6" + std::to_string(1000 + i) + "=" + Text::FromUtf8("内科病区").Bytes() + std::to_string(i) + "\r\n";
    test::WriteFileBytes(dir / "电话管理.ini", content);
    ConfigFiles config(dir.Path());
    const Text key = Text::Ascii("62999");
    for (auto _ : state)
        benchmark::DoNotOptimize(config.Read(ConfigFile::Phone, "病区电话"_gbk, key));
}
BENCHMARK(BM_ConfigReadOneKeyOf2000)->Unit(benchmark::kMicrosecond);

void BM_ConfigReadList100000(benchmark::State& state)
{
    // The longest list a file may hold: a window that reads it must not stall.
    test::TempDir dir;
    std::string content = Text::FromUtf8("[位置]\r\n位置=100000\r\n").Bytes();
    for (int i = 1; i <= 100000; ++i)
        content += Text::FromUtf8("位置").Bytes() + std::to_string(i) + "=" + Text::FromUtf8("门诊楼").Bytes() +
                   std::to_string(i) + "\r\n";
    test::WriteFileBytes(dir / "系统配置.ini", content);
    ConfigFiles config(dir.Path());
    for (auto _ : state)
        benchmark::DoNotOptimize(config.ReadList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk));
}
BENCHMARK(BM_ConfigReadList100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
