// tmreg: the settings store from the command line (see RegTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/tools/RegTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return platform::RunRegTool(args, std::cin, std::cout, std::cerr);
}
