// Synchronisation without its download: a 2,000-record reply decoded, read and written over a
// grid of 2,000 orders, then today's day file saved. Goal ≤ 100 ms per run. Measured once on a
// bare store and once with the grid's view model listening, as in the program.
#include "common/Fakes.h"
#include "common/TempDir.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"
#include "orders/Synchronisation.h"
#include "platform/Clock.h"
#include "web/Encoding.h"

#include "QtBenchmarkMain.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace lanjie;
using lanjie::test::FakeClock;

namespace {

constexpr int kRecords = 2000;

// The reply as the service sends it (UTF-8), states spread over the three colours.
ByteSet MakeReply()
{
    std::string reply;
    for (int i = 1; i <= kRecords; ++i) {
        if (i > 1)
            reply += "<br>";
        const bool dispatched = i % 3 != 0;
        reply += "2024年3月9日8时" + std::to_string(i % 60) + "分7秒~心血管内科~" + std::to_string(88000000 + i) +
                 "~12住院部三楼东~空调不制冷，病房温度过高，请尽快处理~" + (dispatched ? "张师傅" : "未派工") + "~" +
                 (dispatched ? "2024年3月9日9时10分0秒" : "") + "~" +
                 (i % 3 == 2 ? "2024年3月9日11时0分0秒" : "未完成") + "~" + (dispatched ? "D2024030900" : "0") +
                 std::to_string(i);
    }
    return ToByteSet(reply);
}

void FillGrid(OrderStore& store)
{
    PrepareOrderGrid(store);
    for (int r = 1; r <= kRecords; ++r) {
        store.AppendRow();
        store.SetCellText(r, 0, Text::Number(r));
        store.SetCellText(r, 5, "旧内容"_gbk);
        SetOrderStateColour(store, r, OrderState::NotDispatched);
        ApplyOrderRowTextStyle(store, r);
    }
}

void ApplyAndSave(benchmark::State& state, bool withModel)
{
    test::TempDir folder;
    FakeClock clock;
    OrderStore store;
    FillGrid(store);
    std::unique_ptr<OrderTableModel> model;
    if (withModel)
        model = std::make_unique<OrderTableModel>(store);
    const ByteSet body = MakeReply();
    for (auto _ : state) {
        const std::vector<SyncRecord> records = ParseSyncReply(DecodeSyncReply(body));
        ApplySyncRecords(store, records, [](int, int) {});
        store.SetCurrentCell(store.RowCount() - 1, 0);
        if (!dayfile::SaveToday(store, folder.Path(), clock))
            state.SkipWithError("save failed");
        if (withModel)
            QCoreApplication::processEvents();
    }
    state.counters["records"] = kRecords;
}

void BM_SyncApplyAndSave(benchmark::State& state)
{
    ApplyAndSave(state, false);
}
BENCHMARK(BM_SyncApplyAndSave)->Unit(benchmark::kMillisecond);

void BM_SyncApplyAndSaveWithView(benchmark::State& state)
{
    ApplyAndSave(state, true);
}
BENCHMARK(BM_SyncApplyAndSaveWithView)->Unit(benchmark::kMillisecond);

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
