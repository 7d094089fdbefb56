/*
 * Passes the arguments after the program name, and the standard streams, to RunCommand.
 */
#include "Commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return lanjie::server::RunCommand(args, std::cin, std::cout, std::cerr);
}
