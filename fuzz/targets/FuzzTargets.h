#pragma once
// Entry points for the parser fuzzers. Each takes one input the way libFuzzer hands it over and
// returns 0; a broken rule of the parser (a round trip that changes the data, a result outside
// what the reader promises) aborts with a message, so both the fuzzer and the corpus replay
// see it.
//
// The same functions are linked into the libFuzzer programs (`make fuzz`) and into the replay
// test of the ordinary build, which feeds them every file of tests/data/fuzz/<name>/.

#include <cstddef>
#include <cstdint>
#include <span>

namespace lanjie::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name; // also the corpus folder's name
    Entry entry;
};

int FuzzDayFile(const std::uint8_t* data, std::size_t size);
int FuzzIniFile(const std::uint8_t* data, std::size_t size);
int FuzzLoginReply(const std::uint8_t* data, std::size_t size);
int FuzzUnfinishedOrdersReply(const std::uint8_t* data, std::size_t size);
int FuzzSyncReply(const std::uint8_t* data, std::size_t size);
int FuzzStatisticsReply(const std::uint8_t* data, std::size_t size);
int FuzzSettlementReply(const std::uint8_t* data, std::size_t size);
int FuzzConsumablesReply(const std::uint8_t* data, std::size_t size);
int FuzzHttpReplyText(const std::uint8_t* data, std::size_t size);
int FuzzJsonObject(const std::uint8_t* data, std::size_t size);
int FuzzGatewayLoginReplies(const std::uint8_t* data, std::size_t size);
int FuzzGatewayReceiveReply(const std::uint8_t* data, std::size_t size);
int FuzzServerForm(const std::uint8_t* data, std::size_t size);
int FuzzServerDates(const std::uint8_t* data, std::size_t size);
int FuzzServerRequest(const std::uint8_t* data, std::size_t size);
int FuzzDisplayMessage(const std::uint8_t* data, std::size_t size);

// Every target, in a fixed order.
std::span<const Target> Targets();

// Aborts with the rule and the place when a rule does not hold.
[[noreturn]] void RuleBroken(const char* rule, const char* file, int line);

} // namespace lanjie::fuzz

#define LANJIE_FUZZ_RULE(condition)                                                                                    \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::lanjie::fuzz::RuleBroken(#condition, __FILE__, __LINE__);                                                \
    } while (false)
