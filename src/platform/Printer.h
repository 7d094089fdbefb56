#pragma once
// Printer port: one job is one printed page of positioned items (or several: morePages). Positions and sizes are in
// tenths of a millimetre from the top-left corner of the paper (not of the printable area), so a
// layout computed for a receipt roll lands where it was computed; a negative x is clipped by the
// paper edge, as on the roll.
//
// Safe to call from any thread; jobs are printed one after the other. A failure is false; the
// caller goes on, since printing problems are the printer's.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <variant>
#include <vector>

namespace lanjie {

struct PrintFont
{
    QString family;
    double pointSize = 12;
    bool bold = false;
    friend bool operator==(const PrintFont&, const PrintFont&) = default;
};

// A line of text with its top-left corner at (x, y), in the job's font.
struct PrintText
{
    int x = 0;
    int y = 0;
    QString text;
    friend bool operator==(const PrintText&, const PrintText&) = default;
};

// A picture with its top-left corner at (x, y), in its natural size (its own resolution, 96 dpi
// when it has none).
struct PrintImage
{
    int x = 0;
    int y = 0;
    QImage image;
    friend bool operator==(const PrintImage&, const PrintImage&) = default;
};

using PrintItem = std::variant<PrintText, PrintImage>;

struct PrintJob
{
    QString name;     // shown in the printer queue; part of the file name of a job saved as PDF
    QSizeF paperSize; // in millimetres; empty = the printer's own paper (A4 for a PDF)
    PrintFont font;
    std::vector<PrintItem> items;
    // The pages after the first, each laid out like `items` from its own paper corner.
    std::vector<std::vector<PrintItem>> morePages;
};

class Printer
{
public:
    virtual ~Printer() = default;
    virtual bool Print(const PrintJob& job) = 0;
};

} // namespace lanjie
