#pragma once
// The simulator's control socket, shared by the simulator library and lanjie-phone.
//
// One command per connection: the client writes one line, the simulator answers with zero or
// more lines of output and a last line "ok" or "error: <reason>", then closes the connection.
// The socket is a Unix domain socket that only the user who runs the program can reach.

#include <string>

namespace qnvsim {

// $LANJIE_PHONE_SOCKET when set; otherwise lanjie-phone.sock in $XDG_RUNTIME_DIR; otherwise
// /tmp/lanjie-phone-<uid>/lanjie-phone.sock.
std::string DefaultSocketPath();

// Creates the folder of the socket when missing (mode 0700) and refuses a folder that belongs
// to another user or that others can write to.
bool PrepareSocketFolder(const std::string& socketPath, std::string& error);

// Sends one command line and collects the whole reply. false when the simulator cannot be
// reached (error says why).
bool SendCommand(const std::string& socketPath, const std::string& line, std::string& reply, std::string& error);

// Longest command line accepted.
constexpr std::size_t kMaxCommandLength = 4096;

} // namespace qnvsim
