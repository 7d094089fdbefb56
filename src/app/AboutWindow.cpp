/*
 * Shows the about window: a fixed-size top-level window whose background picture is loaded once
 * from the program folder and painted on every repaint. Labels for the title, version, description
 * and a notice are placed over it. Open builds the window on the heap with no parent and shows it.
 * The window deletes itself when closed, so the returned pointer stays valid only until then.
 */
#include "app/AboutWindow.h"

#include "app/WindowArt.h"

#include <QLabel>

namespace lanjie {

QString AboutWindow::DescriptionText()
{
    return QStringLiteral(
        "    岚捷平台，是后勤一站式服务工单系统平台。是主动服务医疗一线，提高服务质量的新举措。\r\n"
        "    岚捷平台目前尚在起步阶段，有待逐渐完善管理模式和信息化建设，以提高管理水平和工作效率。"
        "我们将在实践中不断探索、积累经验、拓展服务半径与服务内容，使之逐渐完善并成为后勤服务的指挥体系");
}

// The picture is loaded in the initializer, so paintEvent only has to draw it.
AboutWindow::AboutWindow(const std::filesystem::path& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_background(LoadPicture(programFolder, art::kSplashBackground))
{
    setObjectName(QStringLiteral("aboutWindow"));
    // An empty caption would show the program file's name in the title bar instead.
    setWindowTitle(QStringLiteral("岚捷平台"));
    setFixedSize(kWidth, kHeight);

    MakeTitleLabel(this, QRect(96, 24, 328, 64));
    auto* version = MakePictureLabel(this, QRect(24, 88, 240, 32), QStringLiteral("岚捷平台：V6.4"), 19, Qt::black);
    version->setObjectName(QStringLiteral("versionLabel"));
    auto* description = MakePictureLabel(this, QRect(24, 125, 480, 112), DescriptionText(), 16, Qt::white);
    description->setObjectName(QStringLiteral("descriptionLabel"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps the description from being read as rich text, and its CR LF still separates
    // the two paragraphs.
    description->setTextFormat(Qt::PlainText);
    auto* notice = MakePictureLabel(this, QRect(120, 248, 280, 24),
                                    QStringLiteral("本系统仅供本院后勤服务使用，请勿外传。"), 14, Qt::white);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    notice->setAlignment(Qt::AlignCenter);
}

AboutWindow* AboutWindow::Open(const std::filesystem::path& programFolder)
{
    auto* window = new AboutWindow(programFolder);
    // With no parent to own it, the window frees itself on close.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void AboutWindow::paintEvent(QPaintEvent*)
{
    PaintBackground(*this, m_background);
}

} // namespace lanjie
