// The canvas drawing choice: renderer strings as drivers report them, and
// the variable that overrides them.
#include "framework/canvas_drawing.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

// Each row is tried with the variable unset (nullptr) and with it set to an empty text, so both
// must leave the decision to the renderer. The zink and ANGLE rows carry the software renderer's
// name in the middle of a longer string, and "LLVMPIPE" has it in capitals, so neither a prefix
// match nor a case-sensitive one would pass. The AMD row contains "LLVM 15.0.6" without being
// software, so "llvm" alone must not decide.
TEST(CanvasDrawing, RendererStringsToTheChoice) {
  struct Case {
    const char* name;
    // An empty optional means no renderer string at all, while "" is a string that says nothing;
    // the table has a row for both.
    std::optional<std::string> renderer;
    CanvasDrawing expected;
  };
  const Case cases[] = {
      {"Mesa llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", CanvasDrawing::kWithoutGl},
      {"Mesa softpipe", "softpipe", CanvasDrawing::kWithoutGl},
      {"Mesa classic swrast", "Software Rasterizer", CanvasDrawing::kWithoutGl},
      {"swrast by its driver name", "Mesa swrast", CanvasDrawing::kWithoutGl},
      {"zink layered on llvmpipe", "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))",
       CanvasDrawing::kWithoutGl},
      {"SwiftShader through ANGLE",
       "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)",
       CanvasDrawing::kWithoutGl},
      {"upper case", "LLVMPIPE", CanvasDrawing::kWithoutGl},
      {"Intel GPU", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", CanvasDrawing::kWebViewDefaults},
      {"AMD GPU", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
       CanvasDrawing::kWebViewDefaults},
      {"NVIDIA GPU", "NVIDIA GeForce GTX 1080/PCIe/SSE2", CanvasDrawing::kWebViewDefaults},
      {"virtual GPU of a host", "virgl (NVIDIA GeForce RTX 3060)", CanvasDrawing::kWebViewDefaults},
      {"empty string", "", CanvasDrawing::kWebViewDefaults},
      {"no context could be made", std::nullopt, CanvasDrawing::kWebViewDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_canvas_drawing(nullptr, c.renderer).drawing, c.expected);
    EXPECT_EQ(choose_canvas_drawing("", c.renderer).drawing, c.expected);
  }
}

// The variable wins in both directions: "0" and "off" turn GL off on a GPU, "1" and "on" keep the
// defaults on llvmpipe. With another value the renderer decides as if nothing were set, which is
// why "yes" on llvmpipe and "false" on a GPU both give the opposite of what the word suggests.
TEST(CanvasDrawing, TheVariableForcesEitherChoice) {
  struct Case {
    const char* name;
    const char* variable;
    std::optional<std::string> renderer;
    CanvasDrawing expected;
  };
  const std::string gpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  const std::string cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const Case cases[] = {
      {"0 on a GPU", "0", gpu, CanvasDrawing::kWithoutGl},
      {"off on a GPU", "off", gpu, CanvasDrawing::kWithoutGl},
      {"OFF in capitals", "OFF", gpu, CanvasDrawing::kWithoutGl},
      {"0 without a renderer", "0", std::nullopt, CanvasDrawing::kWithoutGl},
      {"1 on llvmpipe", "1", cpu, CanvasDrawing::kWebViewDefaults},
      {"on on llvmpipe", "on", cpu, CanvasDrawing::kWebViewDefaults},
      {"an unknown value leaves llvmpipe's choice", "yes", cpu, CanvasDrawing::kWithoutGl},
      {"an unknown value leaves a GPU's choice", "false", gpu, CanvasDrawing::kWebViewDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_canvas_drawing(c.variable, c.renderer).drawing, c.expected);
  }
}

// The whole sentence is compared, so a change of wording or punctuation in the line must be
// repeated here. In the forced row softpipe goes unmentioned, since the variable alone decided;
// with "maybe" the line gives both the renderer that decided and the value that was passed over.
TEST(CanvasDrawing, TheStartUpLineSaysTheChoiceAndWhy) {
  struct Case {
    const char* name;
    const char* variable;
    std::optional<std::string> renderer;
    const char* expected;
  };
  const Case cases[] = {
      {"software renderer", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)",
       "Canvas drawing: without GL acceleration (GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" is "
       "software)"},
      {"GPU", nullptr, "NVIDIA GeForce GTX 1080/PCIe/SSE2",
       "Canvas drawing: the web view's defaults (GL renderer \"NVIDIA GeForce GTX 1080/PCIe/SSE2\")"},
      {"forced", "1", "softpipe", "Canvas drawing: the web view's defaults (QV_CANVAS_GL=1)"},
      {"no renderer", nullptr, std::nullopt,
       "Canvas drawing: the web view's defaults (no GL renderer found)"},
      {"value not understood", "maybe", "softpipe",
       "Canvas drawing: without GL acceleration (GL renderer \"softpipe\" is software; QV_CANVAS_GL=maybe is "
       "not 0, "
       "1, off or on)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canvas_drawing_line(choose_canvas_drawing(c.variable, c.renderer)), c.expected);
  }
}

}  // namespace
}  // namespace framework
