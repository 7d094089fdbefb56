#pragma once
// What the order routines tell the main window, from whichever worker runs them. The window
// connects with queued connections: the signals reach it on its own thread, and nothing is
// delivered once it is gone. Without a window (tests, a routine run alone) nobody listens.

#include <QColor>
#include <QObject>
#include <QString>

namespace lanjie {

class OrderEvents final : public QObject
{
    Q_OBJECT

public:
    OrderEvents() = default;

signals:
    // The progress bar: `value` of `maximum` (a maximum of 0 makes it a busy indicator).
    void ProgressChanged(int value, int maximum);
    // An order was created for this pending-call entry: the entry leaves the list.
    void PendingEntryDone(int pendingEntry);
    // A line for the status label, in that colour.
    void StatusText(const QString& text, const QColor& colour);
};

} // namespace lanjie
