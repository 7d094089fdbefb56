// What the department web service decodes from the workstations' requests.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "WireText.h"

namespace lanjie::fuzz {

int FuzzServerForm(const std::uint8_t* data, std::size_t size)
{
    const std::optional<server::FormValues> form = server::ParseForm(AsBytes(data, size));
    if (!form)
        return 0;
    for (const auto& [key, raw] : *form) {
        // Each raw value is decoded both as GBK and as UTF-8. A value one encoding refuses is
        // skipped for that encoding only, and any decoded value must already be valid UTF-8.
        for (const auto encoding : {server::WireEncoding::Gbk, server::WireEncoding::Utf8}) {
            const std::optional<std::string> value = server::DecodeValue(raw, encoding);
            if (!value)
                continue;
            LANJIE_FUZZ_RULE(server::IsValidUtf8(*value));
            const std::string field = server::FieldText(*value);
            // The rules require FieldText to leave no '~', '|', "<br>" or "<>" in the text, and to
            // keep it valid UTF-8.
            LANJIE_FUZZ_RULE(field.find_first_of("~|") == std::string::npos);
            LANJIE_FUZZ_RULE(field.find("<br>") == std::string::npos && field.find("<>") == std::string::npos);
            LANJIE_FUZZ_RULE(server::IsValidUtf8(field));
            (void)server::Utf8ToGbk(field);
        }
    }
    return 0;
}

int FuzzServerDates(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = AsBytes(data, size);
    if (const auto stamp = server::ParseDateTimeText(text)) {
        LANJIE_FUZZ_RULE(*stamp >= 10000101000000 && *stamp <= 99991231235959);
        // The stamp is YYYYMMDDhhmmss as one number: 20261213080000 / 1000000 gives 20261213, and
        // % 100 gives day 13; / 100000000 gives 202612, and % 100 gives month 12.
        const auto day = *stamp / 1000000 % 100;
        const auto month = *stamp / 100000000 % 100;
        LANJIE_FUZZ_RULE(day >= 1 && day <= 31 && month >= 1 && month <= 12);
    }
    (void)server::IsMonthText(text);
    // The synchronisation's one pattern: a day that exists, then "%", nothing else.
    if (server::IsDayPattern(text)) {
        // An accepted day pattern ends in "日%", with that '%' its only percent sign and no '_'.
        // Without the '%', the rest must parse as a date.
        LANJIE_FUZZ_RULE(text.ends_with("日%") && text.find('%') == text.size() - 1);
        LANJIE_FUZZ_RULE(text.find('_') == std::string_view::npos);
        LANJIE_FUZZ_RULE(server::ParseDateTimeText(text.substr(0, text.size() - 1)).has_value());
    }
    if (server::IsDecimalText(text))
        LANJIE_FUZZ_RULE(text.find_first_not_of("0123456789.") == std::string_view::npos);
    if (server::IsIntegerText(text))
        LANJIE_FUZZ_RULE(text.size() <= 16);
    return 0;
}

} // namespace lanjie::fuzz
