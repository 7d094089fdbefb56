#pragma once
// Money on the repair work sheet: the price texts the web service sends are read as exact
// decimals (no binary floating point, so 0.1 × 3 is 0.3), multiplied by the quantities, summed,
// and written in figures and as a Chinese capital money amount.

#include <QString>
#include <cstdint>
#include <optional>

namespace lanjie {

class SettlementDecimal
{
public:
    SettlementDecimal() = default;

    // "15", "12.5", "-3", " 0.10 ": optional sign, digits with at most one point, blanks around.
    // Anything else (empty, letters, exponents, more than 18 digits) is not a number.
    static std::optional<SettlementDecimal> Parse(const QString& text);

    // Exact results; nothing when the result no longer fits.
    std::optional<SettlementDecimal> Times(const SettlementDecimal& other) const;
    std::optional<SettlementDecimal> Plus(const SettlementDecimal& other) const;

    // Plain decimal without trailing zeros or exponent: 30, 0.3, 7.25, -1.5.
    QString PlainText() const;
    // Exactly two decimals, rounded half away from zero, no thousands separator: 30.00.
    QString TwoDecimals() const;
    // The amount in fen (hundredths), rounded half away from zero; nothing when out of range.
    std::optional<std::int64_t> Cents() const;

    friend bool operator==(const SettlementDecimal&, const SettlementDecimal&) = default;

private:
    SettlementDecimal(std::int64_t digits, int scale) : m_digits(digits), m_scale(scale) {}

    std::int64_t m_digits = 0; // value = m_digits / 10^m_scale
    int m_scale = 0;
};

// The amount of `cents` fen as written on cheques and receipts: 壹仟零伍元整, 壹拾元伍角,
// 壹拾元零伍分, 伍角. We follow the financial convention of writing 壹拾 (not 拾) for a leading ten,
// one 零 for any run of zeros inside the figure, 整 only when there are no 角 and 分, and 零元整 for
// nothing at all. Amounts from 1 万亿 up (and negative ones, with 负 in front) are written the same
// way; beyond 9999万亿 the result is empty.
QString CapitalMoneyAmount(std::int64_t cents);

} // namespace lanjie
