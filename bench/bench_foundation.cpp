// Text conversions, regular expressions and configuration reads.
// Goals: Utf8ToAnsi / AnsiToUtf8 over 1 MiB of mixed text at least twice as fast as glibc's iconv
// on the same text; Create + every GetMatch of "[0-9]" over 64 KiB <= 2 ms; one key out of a
// 2,000-key configuration file <= 1 ms; a list of 100,000 entries read whole <= 200 ms.
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "web/Encoding.h"
#include "web/RegexObject.h"

#include "BenchTable.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <string>
#include <vector>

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

// glibc's converter for the same code page, the floor the table conversions are measured against.
class Iconv
{
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (Ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // The converted size; 0 when the text could not be converted whole.
    std::size_t Convert(const std::string& in, std::string& out)
    {
        out.resize(in.size() * 2 + 16);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return 0;
        return out.size() - outLeft;
    }

private:
    iconv_t m_cd;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Ours and iconv take turns on the same 1 MiB, so both see the same machine; the figures are the
// median speeds.
template <typename Ours>
void CompareWithIconv(benchmark::State& state, const std::string& measure, const std::string& input, const char* to,
                      const char* from, Ours ours)
{
    Iconv reference(to, from);
    std::string converted;
    if (!reference.Ok() || reference.Convert(input, converted) == 0) {
        state.SkipWithError("iconv cannot convert the text");
        return;
    }
    const double megabytes = static_cast<double>(input.size()) / 1e6;
    std::vector<double> oursSpeed;
    std::vector<double> iconvSpeed;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ours());
        oursSpeed.push_back(megabytes / Seconds(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reference.Convert(input, converted));
        iconvSpeed.push_back(megabytes / Seconds(start));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    bench::Report(state,
                  {measure, "MB/s", bench::Median(oursSpeed), bench::Median(iconvSpeed), bench::Goal::RatioAtLeast(2)});
}

void BM_Utf8ToAnsi(benchmark::State& state)
{
    const std::string utf8 = MixedUtf8(1 << 20);
    const ByteSet input = ToByteSet(utf8);
    CompareWithIconv(state, "Utf8ToAnsi, 1 MiB mixed text (reference: iconv UTF-8 → CP936)", utf8, "CP936", "UTF-8",
                     [&] { return Utf8ToAnsi(input); });
}
BENCHMARK(BM_Utf8ToAnsi)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_AnsiToUtf8(benchmark::State& state)
{
    const Text input = Utf8ToAnsi(ToByteSet(MixedUtf8(1 << 20)));
    CompareWithIconv(state, "AnsiToUtf8, 1 MiB mixed text (reference: iconv CP936 → UTF-8)", input.Bytes(), "UTF-8",
                     "CP936", [&] { return AnsiToUtf8(input); });
}
BENCHMARK(BM_AnsiToUtf8)->Unit(benchmark::kMillisecond)->Iterations(200);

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

LANJIE_BENCHMARK_MAIN()
