#pragma once

namespace vexa::app {

// Starts the host: builds the window from the compiled-in configuration and
// runs the main loop until the application quits. Returns the exit status.
int run(int argc, char** argv);

}  // namespace vexa::app
