#include <cstdio>
#include <cstdlib>

#include "app/run.hpp"

int main(int argc, char** argv) {
  const int status = vexa::app::run(argc, argv);
  // Runner threads of children still running end with the process; leave
  // without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
