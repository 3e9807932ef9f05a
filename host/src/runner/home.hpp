#pragma once

#include <string>
#include <string_view>

namespace vexa::runner {

// A leading "~/" becomes $HOME and one separator; anything else (a lone "~",
// "~user", a tilde elsewhere, or no HOME) is returned unchanged.
std::string expand_home(std::string_view path);

}  // namespace vexa::runner
