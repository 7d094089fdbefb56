#pragma once
// The windows name 宋体 with a pixel size; where it is not installed, a CJK font that is stands in.

#include <QFont>
#include <QStringList>

namespace lanjie {

inline QFont SongFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace lanjie
