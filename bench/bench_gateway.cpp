// The messaging gateway.
// Goals: reading a receive reply with 100 messages through JsonObject, as the receive loop reads
// it (every message's sender, receiver and content, the sync key rebuilt per message) <= 2 ms.
// The notices of a dispatch with silent peers: bench_peers.
#include "gateway/GatewayText.h"
#include "web/JsonObject.h"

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

} // namespace

LANJIE_BENCHMARK_MAIN()
