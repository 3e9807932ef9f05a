// The command line in the app's own binary: `vexa-home list|run|stop|status|
// logs|mcp`, each a request to the window on the data folder.
#pragma once

#include <optional>

namespace vexa::control {

// The exit status when the arguments name a command (or ask for help);
// nothing when they are the window's own, so the window starts.
std::optional<int> main_for_command(int argc, char** argv);

}  // namespace vexa::control
