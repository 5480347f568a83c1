// The canvas drawing choice: renderer names and the override variable.
#include "framework/canvas_drawing.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace framework {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"), and the
  // CPU renderers of other stacks. Layered drivers name what they run on
  // ("zink (llvmpipe ...)"), so a substring is enough.
  static constexpr std::array<std::string_view, 7> kSoftware = {
      "llvmpipe",    "softpipe",    "swrast",           "software rasterizer",
      "swiftshader", "gdi generic", "software renderer"};
  const std::string name = lower(renderer);
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

CanvasDrawingChoice choose_canvas_drawing(const char* variable, const std::optional<std::string>& renderer) {
  if (variable && *variable) {
    const std::string value = lower(variable);
    if (value == "0" || value == "off") {
      return {CanvasDrawing::kWithoutGl, std::string(kCanvasGlVariable) + "=" + variable};
    }
    if (value == "1" || value == "on") {
      return {CanvasDrawing::kWebViewDefaults, std::string(kCanvasGlVariable) + "=" + variable};
    }
  }
  std::string ignored;
  if (variable && *variable)
    ignored = "; " + std::string(kCanvasGlVariable) + "=" + variable + " is not 0, 1, off or on";
  if (!renderer) return {CanvasDrawing::kWebViewDefaults, "no GL renderer found" + ignored};
  if (is_software_renderer(*renderer)) {
    return {CanvasDrawing::kWithoutGl, "GL renderer \"" + *renderer + "\" is software" + ignored};
  }
  return {CanvasDrawing::kWebViewDefaults, "GL renderer \"" + *renderer + "\"" + ignored};
}

std::string canvas_drawing_line(const CanvasDrawingChoice& choice) {
  const char* what =
      choice.drawing == CanvasDrawing::kWithoutGl ? "without GL acceleration" : "the web view's defaults";
  return std::string("Canvas drawing: ") + what + " (" + choice.reason + ")";
}

}  // namespace framework
