#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("岚捷平台"));
    window.resize(1170, 718);
    window.show();
    return app.exec();
}
