#include "app/ProgramFolder.h"

#include <QCoreApplication>

namespace lanjie {

std::filesystem::path ProgramFolder()
{
    // A path object never carries the trailing separator into the names built from it.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

} // namespace lanjie
