#include "dispatch/DispatchSlip.h"

#include "platform/GbkQt.h"
#include "web/RegexObject.h"

#include <algorithm>
#include <cmath>

namespace lanjie {
namespace {

const Text& CrLf()
{
    static const Text crlf = Text::Ascii("\r\n");
    return crlf;
}

const Text& Rule()
{
    static const Text rule = Text::Ascii("========================");
    return rule;
}

// The slip and the chat message differ only in the mark before the technician.
Text SlipLines(const DispatchDetails& d, const Text& technicianMark)
{
    const Text& nl = CrLf();
    return d.orderNumber + nl + Rule() + nl + technicianMark + d.technician + nl + Rule() + nl + d.dateTime + nl +
           Rule() + nl + nl + d.department + nl + d.location + nl + WithCrLf(d.content) + nl + Rule() + nl + nl +
           " 精  诚  服  务"_gbk + nl + nl + " 岚  捷  平  台"_gbk + nl;
}

// Half a point in millimetres: the width one byte's worth of text takes per point of font size.
constexpr double kHalfPointMm = 0.1763889;
constexpr double kRollCentreMm = 40;
constexpr int kLineStep = 50;
constexpr int kNoZeroShift = 30;

} // namespace

Text WithCrLf(const Text& text)
{
    const std::string& in = text.Bytes();
    std::string out;
    out.reserve(in.size() + 8);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return Text(out);
}

Text DispatchSlipText(const DispatchDetails& details)
{
    return SlipLines(details, Text());
}

Text DispatchMessage(const DispatchDetails& details)
{
    return SlipLines(details, Text::Ascii("@"));
}

Text DisplayMessage(const Text& technician, const Text& department, const Text& content)
{
    return Text::Ascii("lj1=") + technician + Text::Ascii("=") + department + "报修，"_gbk + WithCrLf(content);
}

PrintFont SlipFont()
{
    return {QStringLiteral("微软雅黑"), 12, true};
}

std::vector<SlipPrintLine> SlipPrintLayout(const Text& slipText, double fontPoints)
{
    const Text rule = Text::Ascii("====");
    const Text zero = Text::Ascii("0");
    std::vector<SlipPrintLine> layout;
    int y = 0;
    std::vector<Text> lines = WithCrLf(slipText).Split(CrLf());
    // Every slip line ends with CR LF; what follows the last one is no line.
    if (lines.size() > 1 && lines.back().Empty())
        lines.pop_back();
    for (const Text& line : lines) {
        int x = 0;
        if (line.Contains(rule)) {
            // Rule lines are placed by twice their length and without the factor 10 of other lines;
            // that is how the slip has always looked, so it stays.
            const auto n = static_cast<long long>(static_cast<double>(line.Size()) * 2);
            x = static_cast<int>(std::trunc(kRollCentreMm - static_cast<double>(n) * fontPoints * kHalfPointMm / 2));
        } else {
            RegexObject digits;
            digits.Create(Text::Ascii("[0-9]"), line);
            Text d;
            for (int i = 1; i <= digits.MatchCount(); ++i)
                d += digits.GetMatch(i);
            const auto w = static_cast<double>((d + line).Size());
            x = static_cast<int>(std::trunc(std::trunc(kRollCentreMm - w * fontPoints * kHalfPointMm / 2) * 10));
        }
        if (!line.Contains(zero))
            x -= kNoZeroShift;
        // Left of the paper's edge the printer cuts the line off: start such lines at the edge.
        x = std::max(x, 0);
        y += kLineStep;
        layout.push_back({x, y, line});
    }
    return layout;
}

PrintJob SlipPrintJob(const Text& slipText, const PrintFont& font, const QString& name)
{
    constexpr double kRollWidthMm = 80;
    constexpr double kBottomMarginMm = 10;
    PrintJob job;
    job.name = name;
    job.font = font;
    int lastY = 0;
    for (const SlipPrintLine& l : SlipPrintLayout(slipText, font.pointSize)) {
        job.items.emplace_back(PrintText{l.x, l.y, Gbk::toQString(l.line)});
        lastY = l.y;
    }
    job.paperSize = QSizeF(kRollWidthMm, lastY / 10.0 + kBottomMarginMm);
    return job;
}

} // namespace lanjie
