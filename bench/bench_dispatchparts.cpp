// The pure parts of dispatch and synchronisation.
// Goals: decoding and splitting a 2,000-record synchronisation reply <= 20 ms (the whole apply of
// such a reply to the grid, save included, has 100 ms); the slip layout of one slip <= 1 ms;
// the short spelling of a 100-character name <= 50 us.
#include "dispatch/DispatchSlip.h"
#include "orders/SyncRecords.h"
#include "web/Pinyin.h"

#include "BenchTable.h"

#include <benchmark/benchmark.h>

using namespace lanjie;

namespace {

ByteSet SyncReplyUtf8(int records)
{
    std::string reply;
    for (int i = 1; i <= records; ++i) {
        if (i > 1)
            reply += "<br>";
        reply += "2024年3月9日8时" + std::to_string(i % 60) + "分7秒~心血管内科病区~" + std::to_string(8000 + i) +
                 "~8101门诊楼3楼东侧~水龙头漏水请尽快处理~" + (i % 3 ? "张师傅" : "未派工") +
                 "~2024年3月9日9时5分7秒~" + (i % 2 ? "未完成" : "2024年3月9日10时5分7秒") + "~D2024030" +
                 std::to_string(i);
    }
    return ToByteSet(reply);
}

void BM_ParseSyncReply2000(benchmark::State& state)
{
    const ByteSet body = SyncReplyUtf8(2000);
    for (auto _ : state) {
        auto records = ParseSyncReply(DecodeSyncReply(body));
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_ParseSyncReply2000)->Unit(benchmark::kMillisecond);

void BM_SlipLayout(benchmark::State& state)
{
    DispatchDetails d{Text::Ascii("D2024030912"), "张师傅"_gbk,        "2024年3月9日8时5分7秒"_gbk,
                      "心血管内科"_gbk,           "8101门诊楼3楼"_gbk, "水龙头漏水\n请带扳手"_gbk};
    const Text slip = DispatchSlipText(d);
    for (auto _ : state)
        benchmark::DoNotOptimize(SlipPrintLayout(slip, 12));
}
BENCHMARK(BM_SlipLayout)->Unit(benchmark::kMicrosecond);

void BM_PinyinInitials100(benchmark::State& state)
{
    Text name;
    while (name.Size() < 200)
        name += "不锈钢水龙头DN15铜芯阀门"_gbk;
    for (auto _ : state)
        benchmark::DoNotOptimize(PinyinInitials(name));
}
BENCHMARK(BM_PinyinInitials100)->Unit(benchmark::kMicrosecond);

} // namespace

LANJIE_BENCHMARK_MAIN()
