#include <cstdio>
#include <cstdlib>

#include "control/cli.hpp"
#include "window_module.hpp"

int main(int argc, char** argv) {
  // A command (list, run, mcp, ...) talks to the window; anything else opens it.
  const auto command = vexa::control::main_for_command(argc, argv);
  const int status = command ? *command : vexa::open_window(argc, argv);
  // Runner threads of children still running end with the process; leave
  // without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
