#pragma once
// The dispatch slip and the two notices sent with a dispatch, as texts; and where each slip line
// goes on the 80 mm receipt roll.

#include "platform/Printer.h"
#include "web/Text.h"

#include <vector>

namespace lanjie {

struct DispatchDetails
{
    Text orderNumber;
    Text technician;
    Text dateTime; // date-time text of the dispatch
    Text department;
    Text location;
    Text content; // may hold line breaks of its own
};

// Every line ends with CR LF, the content's own line breaks included:
// number, rule, technician, rule, time, rule, blank, department, location, content..., rule,
// blank, " 精  诚  服  务", blank, " 岚  捷  平  台".
Text DispatchSlipText(const DispatchDetails& details);
// The slip as posted to the messaging chat: the same lines with "@" before the technician.
Text DispatchMessage(const DispatchDetails& details);
// The line for the LED display: "lj1=" technician "=" department "报修，" content.
Text DisplayMessage(const Text& technician, const Text& department, const Text& content);

// Line breaks as the slip uses them: every CR LF, lone LF and lone CR becomes CR LF.
Text WithCrLf(const Text& text);

// The slip font: 微软雅黑 16 pixels bold, i.e. 12 points.
PrintFont SlipFont();

struct SlipPrintLine
{
    int x = 0; // tenths of a millimetre
    int y = 0;
    Text line;
    friend bool operator==(const SlipPrintLine&, const SlipPrintLine&) = default;
};

// One entry per line of the slip text (CR LF ended, empty lines included), 5 mm apart from
// y = 50 on, x set to centre the line around the roll's 40 mm mark for a font of fontPoints:
// rule lines ("====") by twice their byte length, other lines by their byte length plus that
// of their digits; a line without "0" moves 3 mm further left. Results truncate toward zero;
// a line that would start left of the paper's edge (a rule line, a long content line) starts at
// the edge, x = 0.
std::vector<SlipPrintLine> SlipPrintLayout(const Text& slipText, double fontPoints);

// The print job of a slip: the layout above on an 80 mm roll just long enough for it.
PrintJob SlipPrintJob(const Text& slipText, const PrintFont& font, const QString& name);

} // namespace lanjie
