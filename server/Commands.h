#pragma once
// The command line of lanjie-server:
//   serve --db DATABASE [--listen 127.0.0.1:8080] [--threads N] [--max-body BYTES]
//   user add ACCOUNT --name NAME --level N --campus CAMPUS --unit UNIT [--db FILE]
//   repair add --order NO --campus C --unit U [--department D] --technician T --date DATE
//              --material NAME*QTY [--material ...] [--signature STROKES] [--db FILE]
//   repair import FILE.json [--db FILE]
//   consumable add NAME --unit U --price P --labour L --stock S --initials I [--campus C] [--db FILE]
//   seed-demo [--password PW] [--account demo] [--campus 东院] [--unit 维修中心] [--db FILE]
// DATABASE is a SQLite file or a postgresql:// URI; --pg "conninfo" names a PostgreSQL database too.
// Passwords are asked on the terminal, or read as one line from standard input when it is not
// a terminal; they are never taken from the command line (seed-demo alone accepts --password
// for its demo account).

#include <iosfwd>
#include <string>
#include <vector>

namespace lanjie::server {

// Runs one command; returns the process exit code. `in` gives passwords when it is not the
// terminal (tests pass a string stream).
int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace lanjie::server
