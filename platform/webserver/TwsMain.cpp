/*
 * Hands the command line, without the program's own name, to platform::RunTws and exits with its
 * result.
 */
#include <string>
#include <vector>

#include "platform/webserver/Tws.h"

int main(int argc, char** argv) { return platform::RunTws(std::vector<std::string>(argv + 1, argv + argc)); }
