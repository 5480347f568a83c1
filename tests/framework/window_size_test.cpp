// The size a window opens at, from its configured size and the monitor's
// work area and screen.
#include <gtest/gtest.h>

#include "framework/host.h"

namespace {

using framework::WindowSize;

// Width and height are bounded separately: a configured 1920x1080 in a 1600x1200 work area opens
// at 1600x1080, keeping its own height.
TEST(FittedWindowSize, TheConfiguredSizeWhereItFitsTheWorkAreaElseTheWorkArea) {
  struct Case {
    const char* name;
    WindowSize configured, work_area, screen, opened;
  };
  // In the bounds, {0, 0} stands for a size that is not known and sets no limit, so the screen, or
  // else the configured size, decides. A configured {0, 0} is raised to 1x1 instead.
  const Case cases[] = {
      {"fits a full HD screen", {1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}},
      {"fits a larger screen", {1920, 1080}, {2560, 1400}, {2560, 1440}, {1920, 1080}},
      {"a laptop screen with a panel", {1920, 1080}, {1366, 740}, {1366, 768}, {1366, 740}},
      {"only the height is too large", {1920, 1080}, {1920, 1040}, {1920, 1080}, {1920, 1040}},
      {"only the width is too large", {1920, 1080}, {1600, 1200}, {1600, 1200}, {1600, 1080}},
      {"a work area beyond the screen is held to the screen",
       {1920, 1080},
       {1920, 1080},
       {1280, 1024},
       {1280, 1024}},
      {"no work area known: the screen bounds it", {1920, 1080}, {0, 0}, {1366, 768}, {1366, 768}},
      {"nothing known: the configured size", {1920, 1080}, {0, 0}, {0, 0}, {1920, 1080}},
      {"never less than a pixel", {0, 0}, {800, 600}, {800, 600}, {1, 1}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure; the checks below do not stop the loop, so the later rows still
    // run.
    SCOPED_TRACE(c.name);
    const WindowSize opened = framework::fitted_window_size(c.configured, c.work_area, c.screen);
    EXPECT_EQ(opened.width, c.opened.width);
    EXPECT_EQ(opened.height, c.opened.height);
  }
}

}  // namespace
