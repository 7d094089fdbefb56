#pragma once
// What a settlement window's sheet shows, and its 读取 as a click that waits for the fetch.

#include "common/Patience.h"
#include "settlement/SettlementWindow.h"

#include <QPushButton>
#include <QTest>

namespace lanjie::test {

// Whether the sheet on the board writes exactly this text.
inline bool Draws(const SettlementWindow& window, const QString& text)
{
    for (const auto& item : window.Items()) {
        if (item.kind == WorkSheetItem::Kind::Text && item.text == text)
            return true;
    }
    return false;
}

// 读取 as a click; true once its fetch has been drawn (or found nothing).
inline bool ReadSheet(SettlementWindow& window)
{
    QTest::mouseClick(window.ReadButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return !window.Fetching(); }, kPatienceMs);
}

} // namespace lanjie::test
