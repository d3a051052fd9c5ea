#pragma once

// Test support (header only, so it is not part of the library): a real canvas of the
// platform drawing into memory, whose pixels the tests read back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "native/native_canvas.h"
#include "platform/environment.h"
#include "platform/path_text.h"

namespace talvek {

class canvasSurface {
 public:
  virtual ~canvasSurface() = default;
  virtual nativeCanvas& canvas() = 0;
  virtual nativeColor pixel(std::int32_t x, std::int32_t y) = 0;
  // Keeps the picture as test output under the build folder.
  virtual void save(const std::string& name) = 0;

  // The smallest rectangle holding every pixel of area that differs from colour.
  std::optional<frameRect> inkBounds(const frameRect& area, nativeColor colour) {
    std::optional<frameRect> bounds;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        if (pixel(x, y) == colour) continue;
        if (!bounds) bounds = frameRect{x, y, x + 1, y + 1};
        bounds->Left = std::min(bounds->Left, x);
        bounds->Top = std::min(bounds->Top, y);
        bounds->Right = std::max(bounds->Right, x + 1);
        bounds->Bottom = std::max(bounds->Bottom, y + 1);
      }
    }
    return bounds;
  }
};

// A surface of the size, filled with background: Cairo on Linux, a GDI DIB on Windows.
std::unique_ptr<canvasSurface> makeCanvasSurface(std::int32_t width, std::int32_t height,
                                                 nativeColor background);

// Where the pictures go: test-output/native in the build folder.
inline std::filesystem::path canvasOutputFolder() {
  auto build = platform::environmentVariable("TALVEK_BINARY_DIR");
  auto folder = (build ? platform::pathFromUTF8(*build) : std::filesystem::temp_directory_path()) /
                "test-output" / "native";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace talvek
