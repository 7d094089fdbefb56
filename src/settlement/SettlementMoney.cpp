/*
 * Holds exact decimal amounts as a 64-bit digit count with a decimal scale. It parses them from
 * text, multiplies and adds them, and renders them as plain text, two-decimal text or cents.
 * Multiplying, adding and scaling return an empty optional on overflow instead of a wrapped value.
 * CapitalMoneyAmount spells a cent amount in capital numerals in groups of four digits, with one 零
 * where zeros separate digits.
 */
#include "settlement/SettlementMoney.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace lanjie {
namespace {

// Eighteen digits always fit in int64, since 10^18 - 1 is below 9.22×10^18, which is why Parse
// caps the digit count here.
constexpr int kMaxScale = 18;

// 10^n for 0 <= n <= 18.
std::int64_t Power10(int n)
{
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// digits × 10^by, or nothing when it overflows.
std::optional<std::int64_t> Scaled(std::int64_t digits, int by)
{
    std::int64_t out = digits;
    for (int i = 0; i < by; ++i) {
        if (__builtin_mul_overflow(out, 10, &out))
            return std::nullopt;
    }
    return out;
}

// digits / 10^by rounded half away from zero.
std::int64_t RoundedDown(std::int64_t digits, int by)
{
    if (by <= 0)
        return digits;
    const std::int64_t p = Power10(by);
    const std::int64_t q = digits / p;
    const std::int64_t r = digits % p;
    // For example, 12345 by 2 gives q 123 and r 45; 90 is below 100, so the result is 123. 12355
    // gives r 55; 110 is at least 100, so the result is 124. -12355 gives q -123 and r -55, so the
    // result is -124.
    if (std::llabs(r) * 2 >= p)
        return digits < 0 ? q - 1 : q + 1;
    return q;
}

const std::array<QChar, 10> kDigits = {u'零', u'壹', u'贰', u'叁', u'肆', u'伍', u'陆', u'柒', u'捌', u'玖'};

// 1 .. 9999 with 仟佰拾 and one 零 for zeros between digits.
QString GroupText(int value)
{
    static const std::array<QChar, 4> units = {u'仟', u'佰', u'拾', QChar()};
    QString out;
    bool zeroPending = false;
    // For example, 1005 gives 壹仟, then two zeros set the pending flag, then 零伍, which makes 壹仟零伍.
    // Trailing zeros, as in 1200, leave nothing behind.
    for (int pos = 0, div = 1000; pos < 4; ++pos, div /= 10) {
        const int d = value / div % 10;
        if (d == 0) {
            zeroPending = !out.isEmpty();
            continue;
        }
        if (zeroPending)
            out += kDigits[0];
        out += kDigits[static_cast<std::size_t>(d)];
        if (!units[static_cast<std::size_t>(pos)].isNull())
            out += units[static_cast<std::size_t>(pos)];
        zeroPending = false;
    }
    return out;
}

} // namespace

std::optional<SettlementDecimal> SettlementDecimal::Parse(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    std::int64_t digits = 0;
    int scale = 0;
    int count = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only the first point is accepted, and a second one fails the digit test below. A lone
        // "." or sign has no digits and is refused by the count check.
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (++count > kMaxScale)
            return std::nullopt;
        digits = digits * 10 + (c.unicode() - u'0');
        if (point)
            ++scale;
    }
    if (count == 0)
        return std::nullopt;
    return SettlementDecimal(negative ? -digits : digits, scale);
}

std::optional<SettlementDecimal> SettlementDecimal::Times(const SettlementDecimal& other) const
{
    std::int64_t digits = 0;
    if (__builtin_mul_overflow(m_digits, other.m_digits, &digits))
        return std::nullopt;
    int scale = m_scale + other.m_scale;
    // Trailing zeros of the fraction carry no value; dropping them keeps the scale in range.
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    if (scale > kMaxScale)
        return std::nullopt;
    return SettlementDecimal(digits, scale);
}

std::optional<SettlementDecimal> SettlementDecimal::Plus(const SettlementDecimal& other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    // For example, 1.5 + 0.25 scales 15 up to 150 at scale 2, and the sum 175 at scale 2 is 1.75.
    const auto a = Scaled(m_digits, scale - m_scale);
    const auto b = Scaled(other.m_digits, scale - other.m_scale);
    std::int64_t sum = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &sum))
        return std::nullopt;
    return SettlementDecimal(sum, scale);
}

QString SettlementDecimal::PlainText() const
{
    std::int64_t digits = m_digits;
    int scale = m_scale;
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    const bool negative = digits < 0;
    // The magnitude as text; an int64's minimum has no positive counterpart, its digits do.
    QString magnitude = QString::number(digits);
    if (negative)
        magnitude.remove(0, 1);
    if (scale > 0) {
        // For example, digits 5 at scale 3 are padded to "0005", and the point then gives "0.005".
        if (magnitude.size() <= scale)
            magnitude = QString(scale - magnitude.size() + 1, u'0') + magnitude;
        magnitude.insert(magnitude.size() - scale, u'.');
    }
    return negative ? QStringLiteral("-") + magnitude : magnitude;
}

std::optional<std::int64_t> SettlementDecimal::Cents() const
{
    // Scale 2 or more rounds the extra digits away, so 1.005 gives 101 cents; scale 0 or 1
    // multiplies up, so 12.3 gives 1230.
    if (m_scale >= 2)
        return RoundedDown(m_digits, m_scale - 2);
    return Scaled(m_digits, 2 - m_scale);
}

QString SettlementDecimal::TwoDecimals() const
{
    const auto cents = Cents();
    if (!cents)
        return PlainText();
    const std::int64_t magnitude = std::llabs(*cents);
    return QStringLiteral("%1%2.%3")
        .arg(*cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString CapitalMoneyAmount(std::int64_t cents)
{
    // The named units end at 9999万9999亿9999万9999元.
    constexpr std::int64_t kLimit = 10'000'000'000'000'000;
    // INT64_MIN cannot be negated, so it gets empty text, like any amount beyond the named units.
    if (cents == INT64_MIN)
        return {};
    if (cents < 0) {
        const QString rest = CapitalMoneyAmount(-cents);
        return rest.isEmpty() ? QString() : QStringLiteral("负") + rest;
    }
    const std::int64_t yuan = cents / 100;
    if (yuan >= kLimit)
        return {};
    const int jiao = static_cast<int>(cents / 10 % 10);
    const int fen = static_cast<int>(cents % 10);

    // Groups of four digits from the highest: 万亿, 亿, 万, and the ones.
    static const std::array<const char16_t*, 4> groupUnits = {u"万亿", u"亿", u"万", u""};
    QString whole;
    bool zeroPending = false;
    for (int g = 0; g < 4; ++g) {
        // For example, 100050000 yuan has the groups 0, 1, 5 and 0 and is spelled 壹亿零伍万; the 零
        // appears because the group 5 is under 1000.
        const int value = static_cast<int>(yuan / Power10(4 * (3 - g)) % 10000);
        if (value == 0) {
            zeroPending = !whole.isEmpty();
            continue;
        }
        // One 零 where zeros separate this group from the digits before it.
        if (!whole.isEmpty() && (zeroPending || value < 1000))
            whole += kDigits[0];
        whole += GroupText(value) + QString::fromUtf16(groupUnits[static_cast<std::size_t>(g)]);
        zeroPending = false;
    }

    if (yuan == 0 && jiao == 0 && fen == 0)
        return QStringLiteral("零元整");
    QString out = whole.isEmpty() ? QString() : whole + u'元';
    if (jiao == 0 && fen == 0)
        return out + u'整';
    // A zero 角 between 元 and 分 becomes 零, so 1205 cents is 壹拾贰元零伍分. With no 元 part, 5 cents is
    // just 伍分.
    if (jiao != 0)
        out += kDigits[static_cast<std::size_t>(jiao)] + QString(u'角');
    else if (!whole.isEmpty())
        out += kDigits[0];
    if (fen != 0)
        out += kDigits[static_cast<std::size_t>(fen)] + QString(u'分');
    return out;
}

} // namespace lanjie
