#include "app/ProgramFolder.h"
#include "app/StartUp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    lanjie::StartUp startUp(lanjie::ProgramFolder());
    return startUp.Run(app);
}
