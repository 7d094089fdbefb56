#pragma once
// An AppContext over a temporary program folder with fake ports, for the window and order tests.

#include "common/FakePrinter.h"
#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/AppContext.h"
#include "platform/Clock.h"
#include "platform/NetworkStatus.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <string>

namespace lanjie::test {

struct ContextFixture
{
    explicit ContextFixture(const std::filesystem::path& folder = {})
        : folderOverride(folder), config(Folder()),
          ctx(new AppContext{Folder(), config, LoginState{}, clock, sound, messages, network, volume, printer})
    {
    }

    const std::filesystem::path& Folder() const { return folderOverride.empty() ? temp.Path() : folderOverride; }
    void WaitForWorkers() { ctx->workers.WaitAll(kPatience); }
    // Everything the workers started has come back to the window thread: the results they
    // queued, and what handling those queued in turn.
    void Settle()
    {
        WaitForWorkers();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The workstation talks to the department web service at `baseUrl`.
    void UseService(const std::string& baseUrl)
    {
        config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(baseUrl));
    }
    // What a login with the department service leaves behind: the login state, and the account
    // every later request to the service goes out under.
    void LogIn(const Text& account, const Text& password, const Text& campus, const Text& unit, int level = 2)
    {
        ctx->login.permissionLevel = level;
        ctx->login.campus = campus;
        ctx->login.unit = unit;
        network.SetAccount(account, password);
    }

    TempDir temp;
    std::filesystem::path folderOverride;
    FakeClock clock;
    FakeSoundPlayer sound;
    FakeMessageBoxes messages;
    NetworkStatus network; // the real one: tests report requests to it as the client would
    FakeSystemVolume volume;
    FakePrinter printer;
    ConfigFiles config;
    std::unique_ptr<AppContext> ctx;
};

} // namespace lanjie::test
