#include "dispatch/OrderNumber.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "orders/SpareOrderNumbers.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "web/Pinyin.h"

#include <algorithm>

namespace lanjie {

namespace {

Text Prefix(const Text& campus, const Text& day)
{
    std::string prefix;
    if (const char initial = FirstPinyinInitial(campus); initial != 0)
        prefix.push_back(initial);
    return Text(prefix + day.Bytes());
}

// The sequence of a number with this prefix; -1 when it is not one.
long long SequenceOf(const Text& number, const Text& prefix)
{
    const std::string& bytes = number.Bytes();
    if (!bytes.starts_with(prefix.Bytes()) || bytes.size() == prefix.Bytes().size() ||
        bytes.size() > prefix.Bytes().size() + 15)
        return -1;
    long long sequence = 0;
    for (std::size_t i = prefix.Bytes().size(); i < bytes.size(); ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return -1;
        sequence = sequence * 10 + (bytes[i] - '0');
    }
    return sequence;
}

} // namespace

Text MakeOrderNumber(const Text& campus, const LocalTime& date, long long sequence)
{
    return Prefix(campus, DayText(date)) + Text(std::to_string(sequence));
}

OrderNumberChoice ChooseOrderNumber(AppContext& ctx, const OrderStore& store, int row)
{
    const Text kept = store.CellText(row, 9);
    if (!kept.Empty() && kept != Text::Ascii("0") && !store.CellText(row, 7).Empty())
        return {kept, OrderNumberSource::Kept};

    const LocalTime now = ctx.clock.Now();
    const Text day = DayText(now);
    const Text prefix = Prefix(ctx.login.campus, day);
    if (ctx.login.localLogin) {
        long long highest = 0;
        for (int r = 1; r < store.RowCount(); ++r) {
            // A spare of the service's (from an earlier login of the day) is no place to go on from.
            if (const long long sequence = SequenceOf(store.CellText(r, 9), prefix); sequence < kFirstSpareSequence)
                highest = std::max(highest, sequence);
        }
        return {prefix + Text(std::to_string(highest + 1)), OrderNumberSource::Local};
    }

    const NumbersReply reply = WebService(ctx.config, &ctx.network).OrderNumbers(ctx.login.campus, day, 1);
    if (!reply.sequences.empty()) {
        TopUpSpareOrderNumbers(ctx);
        return {prefix + Text(std::to_string(reply.sequences.front())), OrderNumberSource::Service};
    }
    // An answer that holds no numbers: a service that does not hand them out (404 to an unknown
    // request, or a reply of another kind). The grid row, as such a service expects.
    const bool answered = reply.outcome == RequestOutcome::Answered ||
                          (reply.outcome == RequestOutcome::Refused && reply.status == 404);
    if (answered)
        return {prefix + Text(std::to_string(row)), OrderNumberSource::Row};
    std::vector<long long> spares = ReadSpareNumbers(ctx.programFolder, day);
    if (spares.empty())
        return {{}, OrderNumberSource::None};
    const long long spare = spares.front();
    spares.erase(spares.begin());
    if (!WriteSpareNumbers(ctx.programFolder, day, spares)) {
        // Given out once only: a spare that cannot be struck off is not used.
        qCWarning(lcOrders) << "the spare order numbers could not be kept";
        return {{}, OrderNumberSource::None};
    }
    return {prefix + Text(std::to_string(spare)), OrderNumberSource::Spare};
}

} // namespace lanjie
