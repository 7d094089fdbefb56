// lanjie-chat: a stand-in for the messaging service, and the phone that drives it.
//
//   lanjie-chat serve [--port P] [--poll-hold SECONDS] [--cert FILE --key FILE]
//   lanjie-chat scan                 the phone scans the code the program shows
//   lanjie-chat confirm [--refuse]   the phone confirms the login (or the service refuses it)
//   lanjie-chat say [--from USER] TEXT
//                                    a chat member sends TEXT (default: the operators' group)
//   lanjie-chat sent                 what the program sent, and its logouts
//   lanjie-chat state                where the login stands
//   lanjie-chat expire               the service forgets the session (the phone logged it out)
//   lanjie-chat silence              the service takes every request and never answers again
//
// Every command talks to the server on 127.0.0.1; --port P (or $LANJIE_CHAT_PORT, default 8090)
// picks which one.

#include "ChatSimulator.h"

#include <httplib.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

lanjie::chat::ChatSimulator* g_serving = nullptr;

void Usage()
{
    std::fputs("usage: lanjie-chat serve [--port P] [--poll-hold SECONDS] [--cert FILE --key FILE]\n"
               "       lanjie-chat [--port P] scan | confirm [--refuse] | say [--from USER] TEXT | sent | state | "
               "expire | silence\n",
               stderr);
}

int DefaultPort()
{
    const char* env = std::getenv("LANJIE_CHAT_PORT");
    return env && *env ? std::atoi(env) : 8090;
}

void OnSignal(int)
{
    if (g_serving)
        g_serving->Stop();
}

int Serve(int port, lanjie::chat::SimOptions options)
{
    lanjie::chat::ChatSimulator simulator(options);
    g_serving = &simulator;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Bind first so the address can be printed before requests come.
    const int bound = simulator.Start(port);
    if (bound < 0) {
        std::fprintf(stderr, "lanjie-chat: cannot serve on 127.0.0.1:%d\n", port);
        return 1;
    }
    const std::string base = simulator.Base();
    std::printf("lanjie-chat: serving on %s\n"
                "Point the program at it in 系统配置.ini:\n"
                "  [微信]\n  登录主机=%s\n  二维码主机=%s\n  协议=%s\n",
                base.c_str(), base.c_str(), base.c_str(), options.certFile.empty() ? "http" : "https");
    std::fflush(stdout);
    pause();
    simulator.Stop();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int port = DefaultPort();
    lanjie::chat::SimOptions options;
    std::string from;
    bool refuse = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--port" && hasValue)
            port = std::atoi(args[++i].c_str());
        else if (a == "--poll-hold" && hasValue)
            options.pollHold = std::chrono::milliseconds(static_cast<long long>(std::atof(args[++i].c_str()) * 1000));
        else if (a == "--cert" && hasValue)
            options.certFile = args[++i];
        else if (a == "--key" && hasValue)
            options.keyFile = args[++i];
        else if (a == "--from" && hasValue)
            from = args[++i];
        else if (a == "--refuse")
            refuse = true;
        else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else
            words.push_back(a);
    }
    if (words.empty() || port <= 0 || port > 65535) {
        Usage();
        return 2;
    }
    const std::string command = words[0];
    if (command == "serve") {
        if (options.certFile.empty() != options.keyFile.empty()) {
            std::fputs("lanjie-chat: --cert and --key go together\n", stderr);
            return 2;
        }
        return Serve(port, options);
    }

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    auto request = [&]() -> httplib::Result {
        if (command == "scan")
            return client.Post("/lanjie-chat/scan", "", "text/plain");
        if (command == "confirm")
            return client.Post(refuse ? "/lanjie-chat/confirm?refuse=1" : "/lanjie-chat/confirm", "", "text/plain");
        if (command == "say") {
            std::string text = words[1];
            for (std::size_t i = 2; i < words.size(); ++i)
                text += " " + words[i];
            const std::string path = from.empty()
                                         ? "/lanjie-chat/say"
                                         : "/lanjie-chat/say?from=" + httplib::detail::encode_query_param(from);
            return client.Post(path, text, "text/plain; charset=UTF-8");
        }
        if (command == "sent")
            return client.Get("/lanjie-chat/sent");
        if (command == "expire" || command == "silence")
            return client.Post("/lanjie-chat/" + command, "", "text/plain");
        return client.Get("/lanjie-chat/state");
    };
    if (command != "scan" && command != "confirm" && !(command == "say" && words.size() >= 2) && command != "sent" &&
        command != "state" && command != "expire" && command != "silence") {
        Usage();
        return 2;
    }
    const httplib::Result result = request();
    if (!result) {
        std::fprintf(stderr,
                     "lanjie-chat: no simulator on 127.0.0.1:%d (start one with: lanjie-chat serve --port %d)\n", port,
                     port);
        return 1;
    }
    std::fputs(result->body.c_str(), stdout);
    return result->status == 200 ? 0 : 1;
}
