// One running host per data folder. The first start holds a lock in the
// folder and listens on a socket beside it; a later start on the same folder
// asks that host to bring its window to the front and writes nothing.
#pragma once

#include <functional>
#include <string>

namespace vexa::app {

enum class Claim {
  kHeld,         // this start owns the folder
  kRaised,       // another host owns it and was asked to show its window
  kUnreachable,  // another host owns it but did not answer
};

// `raise` runs on a thread of its own each time a later start asks for the
// window. Failing to make the folder or the lock leaves it unguarded (kHeld):
// the host then starts as it would without the guard.
Claim claim_data_folder(const std::string& folder, std::function<void()> raise);

}  // namespace vexa::app
