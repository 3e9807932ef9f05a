// The window lives in a module beside the binary (GTK, WebKitGTK and the
// compiled-in UI), loaded only when a window is to open: the commands of the
// same binary start without loading any of it.
#pragma once

namespace vexa {

// Loads the module and runs the window (app::run); the exit status. A module
// that cannot be loaded ends the start with one line on standard error.
int open_window(int argc, char** argv);

}  // namespace vexa
