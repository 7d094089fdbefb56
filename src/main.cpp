/*
 * Starts the Qt application, finds the program folder, starts the file log there, then runs
 * start-up.
 */
#include "app/ProgramFolder.h"
#include "app/StartUp.h"
#include "core/Log.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const auto programFolder = lanjie::ProgramFolder();
    lanjie::StartFileLog(programFolder);
    lanjie::StartUp startUp(programFolder);
    return startUp.Run(app);
}
