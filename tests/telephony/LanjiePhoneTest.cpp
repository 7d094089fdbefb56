// lanjie-phone driving the simulator over its control socket, as a person does with the
// program running.

#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/SimHarness.h"

#include "core/CurrentCaller.h"
#include "telephony/CallHandler.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Holds what one run of lanjie-phone produced: its exit code, its standard output and its standard
// error.
struct PhoneResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

PhoneResult Phone(const std::filesystem::path& socket, const QStringList& arguments)
{
    QProcess process;
    const QString program = QString::fromStdString((std::filesystem::path(LANJIE_BIN_DIR) / "lanjie-phone").string());
    // The socket path always comes first as --socket, followed by the command and its arguments.
    process.start(program,
                  QStringList{QStringLiteral("--socket"), QString::fromStdString(socket.string())} + arguments);
    // The simulator answers from its own thread; events it queues are handled once we spin.
    while (!process.waitForFinished(20))
        QCoreApplication::processEvents();
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

struct PhoneFixture : VoiceBoxFixture
{
    std::filesystem::path socket = dir / "phone.sock";
    void SetUp() override
    {
        // The socket path has to be given to the simulator before the device opens, because
        // opening the device is what starts listening.
        sim.Ok("socket " + socket.string());
        ASSERT_TRUE(box.OpenVoiceBox());
    }
};

} // namespace

using LanjiePhone = PhoneFixture;

TEST_F(LanjiePhone, ACallFromTheCommandLineReachesTheCallHandling)
{
    FakeSoundPlayer sound;
    FakeSystemVolume volume;
    FakeClock clock;
    CurrentCaller caller;
    CallHandler handler(box, sound, volume, clock, attendant, caller, dir.Path());
    // The spy records each caller number the handler emits. The number arrives through the event
    // loop after the tool has already exited.
    QSignalSpy numbers(&handler, &CallHandler::CallerNumberArrived);

    const PhoneResult r = Phone(socket, {QStringLiteral("call"), QStringLiteral("61234")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(QTest::qWaitFor([&] { return numbers.count() == 1; }, kPatienceMs));
    EXPECT_EQ(numbers.value(0).value(0).toString(), QStringLiteral("61234"));

    // When run without a count, "ring" prints "ring 1".
    const PhoneResult ring = Phone(socket, {QStringLiteral("ring")});
    EXPECT_EQ(ring.out, "ring 1\n");
}

TEST_F(LanjiePhone, LogPrintsEveryCallTheProgramMade)
{
    // The dial shows up in the log as a QNV_General call carrying the string. The log starts with
    // the device open done in SetUp.
    box.DialNumber(Text::Ascii("#57#"));
    const PhoneResult r = Phone(socket, {QStringLiteral("log")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("QNV_OpenDevice(0,0,null)\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("QNV_General(0,1,0,\"#57#\")\n"), std::string::npos) << r.out;
}

TEST_F(LanjiePhone, RefusesBadCommandsAndWhatOnlyTheProgramMayDo)
{
    struct Case
    {
        QStringList arguments;
        const char* error;
    };
    // "reset" and "socket" are refused to an outside client. "remote-hangup" is refused because no
    // call is in progress. Every case must exit with 1 and name its reason on standard error.
    const Case cases[] = {
        {{QStringLiteral("dance")}, "unknown command 'dance'"},
        {{QStringLiteral("ring"), QStringLiteral("x")}, "usage: ring [N]"},
        {{QStringLiteral("call")}, "usage: call NUMBER"},
        {{QStringLiteral("reset")}, "only for the program's own process"},
        {{QStringLiteral("socket"), QStringLiteral("off")}, "only for the program's own process"},
        // Nobody is on the line.
        {{QStringLiteral("remote-hangup")}, "no caller is on the line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const PhoneResult r = Phone(socket, c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST_F(LanjiePhone, SaysSoWhenNoSimulatorListens)
{
    box.CloseVoiceBox(); // closing the device stops the socket
    // Run after the device has closed.
    const PhoneResult r = Phone(socket, {QStringLiteral("call"), QStringLiteral("61234")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no voice box simulator"), std::string::npos) << r.err;
    // Closing the device also removes the socket file.
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(LanjiePhone, ASlowClientDoesNotHoldUpTheOthers)
{
    // A client that dribbles a line it never finishes, one byte at a time.
    std::atomic<bool> othersServed{false};
    std::atomic<bool> connected{false};
    std::atomic<int> sends{0};
    // It keeps dribbling for as long as a test waits for anything.
    constexpr auto kDrip = std::chrono::milliseconds(50);
    // This caps the slow client at about kPatience worth of 50 ms sends, so it cannot keep the
    // test waiting forever.
    const int kMostSends = static_cast<int>(kPatience / kDrip);
    bool gaveUpWaiting = false;
    std::thread slow([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path always stays terminated.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        connected = true;
        for (; ok && !othersServed && sends < kMostSends; ++sends) {
            ::send(fd, "l", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(kDrip);
        }
        // Hitting the cap means the other client was never served while the slow one kept sending.
        gaveUpWaiting = sends == kMostSends;
        ::close(fd);
    });
    // Waiting for two bytes makes sure the simulator is partway through reading a line from the
    // slow connection before the tool connects.
    EXPECT_TRUE(WaitUntil([&] { return connected && sends >= 2; })) << "its first bytes are in";

    const PhoneResult r = Phone(socket, {QStringLiteral("log")});
    // Phone returns only once the tool has exited, so the slow client is told to stop only after
    // the other client has been served.
    othersServed = true;
    slow.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("QNV_OpenDevice(", 0), 0u) << r.out;
    EXPECT_FALSE(gaveUpWaiting) << "the other client was served only once the slow one stopped";

    // The slow client is gone; the socket serves as before.
    EXPECT_EQ(Phone(socket, {QStringLiteral("log")}).exitCode, 0);
}

using SimulatorSocket = VoiceBoxFixture;

TEST_F(SimulatorSocket, SaysOnStandardErrorWhenItCannotListen)
{
    // A socket folder that anybody may write to is refused.
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    sim.Ok("socket " + (shared / "phone.sock").string());
    testing::internal::CaptureStderr();
    // Opening the device still succeeds when the socket cannot be set up.
    ASSERT_TRUE(box.OpenVoiceBox()); // the device itself works without its socket
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("control socket"), std::string::npos) << err;
    EXPECT_NE(err.find("writable by other users"), std::string::npos) << err;
    // The refused socket leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(shared / "phone.sock"));
}
