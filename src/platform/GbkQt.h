#pragma once
// The one border between the GUI's QString and the GBK text the files and the wire carry.

#include "web/Text.h"

#include <QString>

namespace lanjie::Gbk {

Text fromQString(const QString& s);
QString toQString(const Text& t);

} // namespace lanjie::Gbk
