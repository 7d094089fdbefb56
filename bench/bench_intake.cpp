// From the "确定并下单" click to the new row in the grid and today's day file saved, with 5,000
// orders in the grid (local login: no upload). Goal: <= 50 ms.
#include "common/ContextFixture.h"
#include "orders/DayFile.h"
#include "intake/IntakeWindow.h"

#include "QtBenchmarkMain.h"
#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace lanjie;

namespace {

// Every row gets the same six text cells, with its own row index in column 0, the NotDispatched
// colour and the row text style, so the grid holds `rows` identical orders.
void FillOrders(OrderStore& store, int rows)
{
    PrepareOrderGrid(store);
    for (int i = 1; i <= rows; ++i) {
        const int r = store.AppendRow();
        store.SetCellText(r, 0, Text::Number(r));
        store.SetCellText(r, 1, "2024年3月9日8时5分7秒"_gbk);
        store.SetCellText(r, 2, "内科病区"_gbk);
        store.SetCellText(r, 3, Text::Ascii("61234"));
        store.SetCellText(r, 4, "3病区"_gbk);
        store.SetCellText(r, 5, "水龙头漏水，请尽快派人维修"_gbk);
        SetOrderStateColour(store, r, OrderState::NotDispatched);
        ApplyOrderRowTextStyle(store, r);
    }
}

// Only OnCreateClicked and the wait for the workers are timed. Opening the window, waiting for it
// to initialise, typing the content and the checks afterwards all run with timing paused.
void BM_CreateOrderWith5000Rows(benchmark::State& state)
{
    test::ContextFixture fx;
    fx.ctx->login.permissionLevel = 2;
    fx.ctx->login.localLogin = true;
    FillOrders(fx.ctx->orders, 5000);
    for (auto _ : state) {
        state.PauseTiming();
        fx.ctx->mainWindow.caller.Set(Text::Ascii("2345"));
        // The QPointer turns null once the window is deleted, which is how the wait at the end of
        // the iteration sees the window close.
        QPointer<IntakeWindow> w = new IntakeWindow(*fx.ctx, 0);
        w->show();
        if (!QTest::qWaitFor([&w] { return w->Initialised(); }, 5000))
            state.SkipWithError("window not initialised");
        w->AppendContent(QStringLiteral("灯不亮"));
        // The row count is taken before the click, so the check can require exactly one new row.
        const int before = fx.ctx->orders.RowCount();
        state.ResumeTiming();

        w->OnCreateClicked();
        fx.ctx->workers.WaitAll(std::chrono::seconds(10)); // row added and day file saved

        state.PauseTiming();
        if (fx.ctx->orders.RowCount() != before + 1)
            state.SkipWithError("no order row");
        if (!QTest::qWaitFor([&w] { return w.isNull(); }, 5000))
            state.SkipWithError("window not closed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateOrderWith5000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
