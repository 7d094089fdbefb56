/*
 * Pairs each corpus name with its fuzz entry point and provides the abort path taken when a fuzz
 * rule fails. Targets returns a view of a static constexpr table, so callers can walk it without
 * any setup. RuleBroken prints the rule and its place to stderr, flushes, then aborts.
 */
#include "FuzzTargets.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace lanjie::fuzz {

std::span<const Target> Targets()
{
    // The count is written out: with fewer entries the last ones would hold null pointers, and
    // with more the code would not compile.
    static constexpr std::array<Target, 16> kTargets{{
        {"dayfile", FuzzDayFile},
        {"ini", FuzzIniFile},
        {"login_reply", FuzzLoginReply},
        {"unfinished_reply", FuzzUnfinishedOrdersReply},
        {"sync_reply", FuzzSyncReply},
        {"statistics_reply", FuzzStatisticsReply},
        {"settlement_reply", FuzzSettlementReply},
        {"consumables_reply", FuzzConsumablesReply},
        {"http_reply", FuzzHttpReplyText},
        {"json", FuzzJsonObject},
        {"gateway_login", FuzzGatewayLoginReplies},
        {"gateway_receive", FuzzGatewayReceiveReply},
        {"server_form", FuzzServerForm},
        {"server_dates", FuzzServerDates},
        {"server_request", FuzzServerRequest},
        {"display", FuzzDisplayMessage},
    }};
    return kTargets;
}

void RuleBroken(const char* rule, const char* file, int line)
{
    std::fprintf(stderr, "fuzz rule broken at %s:%d: %s\n", file, line, rule);
    std::fflush(stderr);
    std::abort();
}

} // namespace lanjie::fuzz
