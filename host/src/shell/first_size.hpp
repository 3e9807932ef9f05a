// The size a window first opens at: the size it asks for, made to fit the
// screen it opens on. Plain arithmetic, shared by every backend.
#pragma once

#include <algorithm>

namespace vexa::shell {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Share of the work area (the screen less panels and docks) a first window may take.
inline constexpr int kFirstSizeWorkAreaPercent = 90;

// `wanted` when it fits in 90% of `workArea` each way, else that 90% (rounded
// down); never below `minimum`, even on a work area smaller than it. A work
// area side of 0 or less (not known) leaves that side as wanted.
constexpr Size first_size(Size wanted, Size minimum, Size workArea) {
  const auto fit = [](int want, int least, int area) {
    if (area <= 0) return std::max(least, want);
    return std::max(least, std::min(want, area * kFirstSizeWorkAreaPercent / 100));
  };
  return {fit(wanted.width, minimum.width, workArea.width),
          fit(wanted.height, minimum.height, workArea.height)};
}

}  // namespace vexa::shell
