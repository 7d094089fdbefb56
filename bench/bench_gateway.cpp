// The messaging gateway.
// Goals: reading a receive reply with 100 messages through JsonObject, as the receive loop reads
// it (every message's sender, receiver and content, the sync key rebuilt per message) <= 2 ms;
// a group-bot webhook that never answers lengthens a dispatch's notices by no more than the
// notice time-out (kNoticeTimeoutSeconds).
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/OrderWorkers.h"
#include "core/Settings.h"
#include "gateway/GatewayText.h"
#include "gateway/Webhook.h"
#include "web/JsonObject.h"
#include "common/LoopbackServer.h"

#include "BenchTable.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace lanjie;

namespace {

Text SyncReply(int messages)
{
    std::string reply =
        R"({"BaseResponse":{"Ret":0,"ErrMsg":""},"AddMsgCount":)" + std::to_string(messages) + R"(,"AddMsgList":[)";
    for (int i = 0; i < messages; ++i) {
        if (i > 0)
            reply += ",";
        reply +=
            R"({"MsgId":")" + std::to_string(4000000000000000000LL + i) +
            R"(","FromUserName":"@@aebfcdacfbdecaebfcdacfbdecaebfcd","ToUserName":"@fbdecaebfcdacfbdecaebfcdacfbdeca",)"
            R"("MsgType":1,"Content":"东十病区12床水管漏水，请尽快派人处理，谢谢 )" +
            std::to_string(i) + R"(","Status":3,"CreateTime":1700000000})";
    }
    reply += R"(],"SyncKey":{"Count":4,"List":[{"Key":1,"Val":650000001},{"Key":2,"Val":650000002},)"
             R"({"Key":3,"Val":650000003},{"Key":1000,"Val":1700000000}]}})";
    return Text::FromUtf8(reply);
}

void BM_ReceiveReply100Messages(benchmark::State& state)
{
    const Text reply = SyncReply(100);
    for (auto _ : state) {
        const ReceiveReply received = ReadReceiveReply(reply);
        for (const ChatLine& message : received.messages) {
            benchmark::DoNotOptimize(message.content);
            if (received.renewsKey)
                benchmark::DoNotOptimize(SyncCheckKey(received.syncKey));
        }
    }
}
BENCHMARK(BM_ReceiveReply100Messages)->Unit(benchmark::kMillisecond);

// The notices of one dispatch with a live bot and one that accepts the connection and never
// answers: the time is the dead one's time-out, not a multiple of it.
void BM_DispatchNoticesWithADeadWebhook(benchmark::State& state)
{
    test::ServerReply hang;
    hang.hang = true;
    test::LoopbackServer silent([hang](const test::RecordedRequest&) { return hang; });
    test::LoopbackServer alive([](const test::RecordedRequest&) { return test::HttpReply("{}"); });
    test::TempDir dir;
    ConfigFiles config(dir.Path());
    WriteSetting(config, setting::kNoticeUrls,
                 Text(silent.Base() + "/a," + alive.Base() + "/b," + silent.Base() + "/c"));
    OrderWorkers workers;
    for (auto _ : state)
        benchmark::DoNotOptimize(PostWebhookNotices(config, "D202601051"_gbk, workers));
    state.counters["timeout_s"] = kNoticeTimeoutSeconds;
}
BENCHMARK(BM_DispatchNoticesWithADeadWebhook)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

LANJIE_BENCHMARK_MAIN()
