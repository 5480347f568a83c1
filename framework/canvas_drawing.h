// How the web view draws its 2D canvases, chosen at start-up from the GL
// renderer the display offers: a software renderer (Mesa's llvmpipe and the
// like) makes GL-accelerated canvas drawing slower than plain drawing, a
// real GPU does not. No toolkit here: the window host probes the renderer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The variable that forces the choice: "0"/"off" draws without GL
// acceleration, "1"/"on" keeps the web view's defaults.
inline constexpr const char* kCanvasGlVariable = "QV_CANVAS_GL";

enum class CanvasDrawing { kWebViewDefaults, kWithoutGl };

struct CanvasDrawingChoice {
  CanvasDrawing drawing = CanvasDrawing::kWebViewDefaults;
  std::string reason;  // for the start-up line: what the choice rests on
};

// Whether a GL_RENDERER string names a renderer that runs on the CPU.
bool is_software_renderer(std::string_view renderer);

// The choice: the variable's value when it is set to one of its values,
// otherwise the renderer's kind; without a renderer (no GL context could be
// made) the web view's defaults, which fall back on their own.
CanvasDrawingChoice choose_canvas_drawing(const char* variable, const std::optional<std::string>& renderer);

// The one line logged at start-up, without its newline.
std::string canvas_drawing_line(const CanvasDrawingChoice& choice);

}  // namespace framework
