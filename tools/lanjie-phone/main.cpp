// lanjie-phone: plays the telephone line of the voice box simulator from the command line.
//
//   lanjie-phone call 61234      a caller's number arrives
//   lanjie-phone ring 5          the fifth ring
//   lanjie-phone pickup | hangup | remote-hangup | giveup | silence
//   lanjie-phone say 3000        the connected caller speaks for three seconds
//   lanjie-phone log             every call the program made to the library
//   lanjie-phone help            all commands
//
// The simulator listens while the program has the device open; --socket PATH (or
// $LANJIE_PHONE_SOCKET) picks another socket than the default one.

#include "SimControlSocket.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Usage()
{
    std::fputs("usage: lanjie-phone [--socket PATH] COMMAND [ARGUMENTS...]\n"
               "       lanjie-phone help   (asks the running simulator for its commands)\n",
               stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    std::string socketPath = qnvsim::DefaultSocketPath();
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--socket") == 0) {
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        socketPath = argv[i + 1];
        i += 2;
    }
    if (i >= argc || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        Usage();
        return i >= argc ? 2 : 0;
    }
    std::string line;
    for (; i < argc; ++i) {
        if (std::strchr(argv[i], '\n') || std::strchr(argv[i], '\r')) {
            std::fputs("lanjie-phone: arguments cannot contain line breaks\n", stderr);
            return 2;
        }
        if (!line.empty())
            line += ' ';
        line += argv[i];
    }
    if (line.size() > qnvsim::kMaxCommandLength) {
        std::fputs("lanjie-phone: command too long\n", stderr);
        return 2;
    }

    std::string reply;
    std::string error;
    if (!qnvsim::SendCommand(socketPath, line, reply, error)) {
        std::fprintf(stderr, "lanjie-phone: %s\n", error.c_str());
        return 1;
    }
    // The last line is the verdict; everything before it is the command's output.
    std::string body = reply;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    const auto lastBreak = body.rfind('\n');
    const std::string verdict = lastBreak == std::string::npos ? body : body.substr(lastBreak + 1);
    const std::string output = lastBreak == std::string::npos ? std::string() : body.substr(0, lastBreak + 1);
    std::fputs(output.c_str(), stdout);
    if (verdict == "ok")
        return 0;
    std::fprintf(stderr, "lanjie-phone: %s\n",
                 verdict.rfind("error: ", 0) == 0 ? verdict.c_str() + 7 : verdict.c_str());
    return 1;
}
