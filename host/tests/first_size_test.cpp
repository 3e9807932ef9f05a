// The main window's first size on screens of common sizes: as declared where
// it fits, else 90% of the work area, never below the minimum.
#include "shell/first_size.hpp"

#include <gtest/gtest.h>

#include "app/config.hpp"

namespace vexa::shell {
namespace {

TEST(FirstSize, MainWindowFitsTheWorkArea) {
  const auto window = app::config::main_window();
  const Size wanted{window.width, window.height};
  const Size minimum{window.minWidth, window.minHeight};
  struct Case {
    Size workArea;
    Size first;
  };
  const Case cases[] = {
      {{1920, 1080}, {1360, 860}},  // room to spare: as declared
      {{1366, 768}, {1229, 691}},   // a laptop: 90% each way, rounded down
      {{1280, 720}, {1152, 648}},
      {{1024, 600}, {960, 620}},  // 90% is below the minimum both ways
      {{1920, 900}, {1360, 810}},  // only the height is short
      {{1500, 2000}, {1350, 860}},  // only the width is short (a portrait screen)
      {{0, 0}, {1360, 860}},        // no monitor known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_size(wanted, minimum, c.workArea), c.first)
        << "work area " << c.workArea.width << " x " << c.workArea.height;
  }
}

}  // namespace
}  // namespace vexa::shell
