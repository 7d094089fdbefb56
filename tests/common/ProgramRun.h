#pragma once
// Running the whole program in a test as a user runs it: a program folder as the build leaves it,
// StartUp::Run with its event loop, the login window driven by clicks, and the real message
// boxes answered as an operator would.

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "ui/ImageButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lanjie::test {

// A temporary program folder holding what the build puts beside the program (pictures, sounds),
// and nothing else.
class ProgramFolder
{
public:
    ProgramFolder()
    {
        namespace fs = std::filesystem;
        const fs::path assets = fs::path(LANJIE_TEST_DATA).parent_path().parent_path() / "assets" / "files";
        std::error_code ec;
        for (fs::directory_iterator it(assets, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path built = fs::path(LANJIE_BIN_DIR) / it->path().filename();
            if (fs::is_regular_file(built))
                fs::copy_file(built, m_dir.Path() / it->path().filename(), ec);
        }
    }
    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
    // The user's password key, kept inside the test's folder.
    std::filesystem::path KeyFile() const { return m_dir / "password.key"; }

private:
    TempDir m_dir;
};

// Answers every message box that comes up with its first button (确定), as an operator reading
// and dismissing it, and remembers what it said.
class MessageBoxAnswerer
{
public:
    struct Seen
    {
        QString title;
        QString text;
        int width = 0;
    };

    MessageBoxAnswerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                m_seen.push_back({box->windowTitle(), box->text(), box->width()});
                if (!box->buttons().isEmpty())
                    box->buttons().first()->click();
            }
        });
        m_poll.start(10);
    }
    const std::vector<Seen>& SeenBoxes() const { return m_seen; }
    std::vector<QString> Texts() const
    {
        std::vector<QString> texts;
        for (const auto& s : m_seen)
            texts.push_back(s.text);
        return texts;
    }

private:
    QTimer m_poll;
    std::vector<Seen> m_seen;
};

inline QApplication& App()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Runs `steps` inside the program's event loop (once the login window is up) and the program to
// its end; the exit code. A program that does not end within `limit` after the steps is
// stopped and reported.
template <typename Steps> int RunProgram(StartUp& startUp, Steps steps, int limitMs = kPatienceMs)
{
    bool stillRunning = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&stillRunning] {
        stillRunning = true;
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &watchdog, [&] {
        steps();
        watchdog.start(limitMs);
    });
    const int code = startUp.Run(App());
    EXPECT_FALSE(stillRunning) << "the program was still running when it should have ended";
    return code;
}

// Ticks 本地登录 and clicks the login button; the main window once it is up (null if it is not).
inline MainWindow* LogInLocally(StartUp& startUp)
{
    LoginWindow* login = startUp.Login();
    if (!login)
        return nullptr;
    QTest::mouseClick(login->LocalBox(), Qt::LeftButton, {}, QPoint(4, login->LocalBox()->height() / 2));
    QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, kPatienceMs))
        return nullptr;
    return startUp.Main();
}

// The program folder's workstation talks to the department web service at `baseUrl`.
inline void UseService(const std::filesystem::path& folder, const std::string& baseUrl)
{
    ConfigFiles(folder).Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(baseUrl));
}

// Types the account and password and presses 登陆; the login timer's wait is not sat through.
inline void LogInWithService(StartUp& startUp, const QString& account, const QString& password)
{
    LoginWindow* login = startUp.Login();
    login->AccountBox()->setText(account);
    login->PasswordBox()->setText(password);
    QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
    login->OnLoginTimer();
}

// What the status line says once 总记录 finds the service away.
inline const QString kSyncFailedStatus = QStringLiteral("同步失败！网络数据库未连接，请点击此处重试....");

// Waits until the main window's status line says `text`.
inline bool WaitForStatus(MainWindow* main, const QString& text)
{
    return QTest::qWaitFor([&] { return main->StatusLabel()->text() == text; }, kPatienceMs);
}

// Top-level windows still on screen, by object name (or class name).
inline std::vector<QString> VisibleWindows()
{
    std::vector<QString> names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names.push_back(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                      : w->objectName());
    return names;
}

} // namespace lanjie::test
