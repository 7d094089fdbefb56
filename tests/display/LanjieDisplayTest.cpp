// lanjie-display, the display simulator, run from build/bin against a real display link, as a
// person uses it beside the program.

#include "DisplayClient.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "display/DisplayLink.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// The lanjie-display executable as the build places it in LANJIE_BIN_DIR; each test starts it with
// QProcess, so it must have been built first.
QString Tool()
{
    return QString::fromStdString((std::filesystem::path(LANJIE_BIN_DIR) / "lanjie-display").string());
}

// Each test gets one DisplayLink over a configuration in a fresh temporary folder; `label` follows
// the text of every StateChanged signal, so tests can wait on the link's connection state.
struct LanjieDisplay : ::testing::Test
{
    LanjieDisplay()
    {
        // Port 0 lets the link take any free port; At then hands the port it actually got to the
        // tool through --port.
        config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Ascii("0"));
        QObject::connect(&link, &DisplayLink::StateChanged,
                         [this](const QString& text, const QColor&) { label = text; });
    }
    // Listening starts only after the constructor has written port 0 and connected the label.
    void SetUp() override { ASSERT_TRUE(link.Listen()); }
    QStringList At(QStringList arguments) const
    {
        return QStringList{QStringLiteral("--port"), QString::number(link.Port())} + arguments;
    }
    // Runs the tool to its end while the link (on this thread) does its part.
    int Run(const QStringList& arguments, QByteArray* err = nullptr)
    {
        QProcess process;
        process.start(Tool(), At(arguments));
        // The link runs on this thread and must accept and answer the tool's connection, so the
        // wait is cut into 20 ms slices with events processed between them; one blocking wait
        // would stall the link.
        while (!process.waitForFinished(20))
            QCoreApplication::processEvents();
        if (err)
            *err = process.readAllStandardError();
        // A crashed or killed tool gives -1, kept apart from the exit codes 0, 1 and 2 that the
        // tests expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    TempDir dir;
    ConfigFiles config{dir.Path()};
    DisplayLink link{config};
    QString label;
};

} // namespace

TEST_F(LanjieDisplay, AnnouncesItselfAndPrintsEachMessageOnALine)
{
    QProcess display;
    display.start(Tool(), At({}));
    // The tool announces itself as a display with no arguments beyond the port.
    ASSERT_TRUE(QTest::qWaitFor([this] { return label == QStringLiteral("显示屏已连接"); }, kPatienceMs));
    // Each arrival is one message: the second goes out once the first has been printed.
    QByteArray out;
    // readAllStandardOutput drains what it returns, so output piles up in `out` and complete lines
    // are counted by their newlines.
    const auto printedLines = [&](qsizetype lines) {
        return QTest::qWaitFor(
            [&] {
                out += display.readAllStandardOutput();
                return out.count('\n') >= lines;
            },
            kPatienceMs);
    };
    link.SendToDisplay("lj1=张三=东十病区报修，水管漏水"_gbk);
    EXPECT_TRUE(printedLines(1));
    link.SendToDisplay("lj2=三号楼停水"_gbk);
    EXPECT_TRUE(printedLines(2));
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("lj1=张三=东十病区报修，水管漏水\nlj2=三号楼停水\n"));

    // The link closing the connection ends it.
    display.terminate();
    display.waitForFinished(kPatienceMs);
    // Once the process is gone its connection closes and the link reports the display as not
    // connected.
    EXPECT_TRUE(QTest::qWaitFor([this] { return label == QStringLiteral("显示屏未连接"); }, kPatienceMs));
}

TEST_F(LanjieDisplay, SendRelaysOneMessageToTheDisplay)
{
    DisplayClient display(link);
    display.Announce();
    EXPECT_EQ(Run({QStringLiteral("send"), QStringLiteral("lj3=文字")}), 0);
    // The display receives a different form of the message than the one passed on the command
    // line; the test fixes that exact form.
    EXPECT_EQ(display.Expect("lj2=文字"), "lj2=文字");
    EXPECT_EQ(Run({QStringLiteral("send"), QStringLiteral("lj0=甲=乙=丙")}), 0);
    EXPECT_EQ(display.Expect("lj4=甲=乙"), "lj4=甲=乙");
}

TEST_F(LanjieDisplay, SendTellsWhenTheProgramRefusesTheConnection)
{
    DisplayClient display(link);
    display.Announce();
    // The allow list is written after the link is already listening, and the tool's send is
    // expected to be refused with exit code 1 and a message naming 允许.
    config.Write(ConfigFile::System, "显示屏"_gbk, "允许"_gbk, Text::Ascii("192.0.2.7"));
    QByteArray err;
    EXPECT_EQ(Run({QStringLiteral("send"), QStringLiteral("lj3=文字")}, &err), 1);
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("允许"))) << err.toStdString();
    // A short wait gives any stray message time to arrive before checking that the display got
    // nothing.
    QTest::qWait(50);
    EXPECT_TRUE(display.Received().isEmpty());
}

TEST_F(LanjieDisplay, RefusesWhatItCannotSend)
{
    QByteArray err;
    // Exit code 2 for a message with a character it cannot send, for --port without a value, and
    // for send without a message.
    EXPECT_EQ(Run({QStringLiteral("send"), QStringLiteral("lj3=😀")}, &err), 2);
    EXPECT_EQ(Run({QStringLiteral("--port")}, &err), 2);
    EXPECT_EQ(Run({QStringLiteral("send")}, &err), 2);
}
