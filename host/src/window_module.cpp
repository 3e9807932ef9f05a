/*
 * Finds the window module next to the running executable or in the install's lib folder, loads it
 * and passes the process arguments to its entry function, or prints one error line and returns 1.
 */
#include "window_module.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace vexa {
namespace {

constexpr const char* kModule = "libvexa-home-window.so";
constexpr const char* kEntry = "vexa_home_window";

}  // namespace

int open_window(int argc, char** argv) {
  std::error_code error;
  // If the link cannot be read, the folder is empty and both places are relative to the working
  // directory.
  const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  // Beside the binary in a build, under lib/vexa-home/ once installed.
  const std::filesystem::path places[] = {folder / kModule,
                                          folder / "../lib/vexa-home" / kModule};
  std::string why = "not found beside " + folder.string();
  // Only a missing file moves on to the next place; a load or lookup failure stops the search with
  // its reason.
  for (const auto& place : places) {
    if (!std::filesystem::exists(place, error)) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (module == nullptr) {
      why = dlerror();
      break;
    }
    using Entry = int (*)(int, char**);
    if (const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntry))) return entry(argc, argv);
    why = place.string() + " has no " + kEntry;
    break;
  }
  std::fprintf(stderr, "error while building VEXA Home: could not load the window (%s): %s\n",
               kModule, why.c_str());
  return 1;
}

}  // namespace vexa
