// Receipt printing benchmarks, run by hand (not by ctest), each size in a process of its
// own so that the resident sizes are its own:
//   build/linux/bin/peripherals_benchmark --benchmark_filter=ThermalBytes
//   build/linux/bin/peripherals_benchmark --benchmark_filter=DriverPrint/16000
// ThermalBytes: the ESC/POS stream of the tallest 80 mm receipt, five copies.
// DriverPrint: a receipt image 2000 pixels wide printed through the driver path on A4: PDF
// pages drawn with Cairo and sent to a file queue of a private cupsd. rss_before is the
// resident size before the runs (the decoded image, image, included), peak_rss the peak
// during them, band the one page band driverPrint builds at a time.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <string_view>

#include "peripherals/driver_print.h"
#include "peripherals/thermal_bytes.h"
#include "platform/cups_server_linux_fixture.h"

namespace talvek {
namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

void ThermalBytes(benchmark::State& state) {
  const int height = 30000;
  std::string raster(std::size_t{72} * height, '\0');
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<char>(i * 131 % 251);
  std::size_t produced = 0;
  for (auto _ : state) {
    auto stream = thermalBytes(576, height, raster, 5, true);
    produced = stream->size();
    benchmark::DoNotOptimize(stream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * produced));
  state.counters["stream_MiB"] = produced / mebibyte;
}
BENCHMARK(ThermalBytes)->Unit(benchmark::kMillisecond);

// Receipt-like: white, with lines of dark marks.
pngImage receiptImage(std::uint32_t width, std::uint32_t height) {
  pngImage image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height, pixel64{0xffff, 0xffff, 0xffff, 0xffff});
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y / 24 % 2) continue;
    for (std::uint32_t x = 0; x < width; ++x) {
      if ((x * 7 + y * 13) % 97 < 10) image.pixels[std::size_t{y} * width + x] = {0, 0, 0, 0xffff};
    }
  }
  return image;
}

// Resets the peak resident size the kernel reports (VmHWM) to the current size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A size from /proc/self/status: VmHWM (peak resident) or VmRSS (resident now).
double residentMiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

void DriverPrint(benchmark::State& state) {
  platform::cupsTestServer server;
  if (!server.failure().empty()) return state.SkipWithError(server.failure().c_str());
  const auto output = server.folder() / "device.pdf";
  if (!server.addFilePrinter("talvek-benchmark", output)) {
    return state.SkipWithError("Could not add the queue");
  }
  const pngImage image = receiptImage(2000, static_cast<std::uint32_t>(state.range(0)));
  resetPeakResident();
  state.counters["rss_before_MiB"] = residentMiB("VmRSS");
  for (auto _ : state) {
    auto printed = driverPrint("talvek-benchmark", "A4", image, 1);
    if (!printed) return state.SkipWithError(printed.error().text.c_str());
    if (!server.waitForJobs()) return state.SkipWithError("The job did not finish");
    state.PauseTiming();
    state.counters["pdf_MiB"] = std::filesystem::file_size(output) / mebibyte;
    std::filesystem::remove(output);
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = residentMiB("VmHWM");
  state.counters["image_MiB"] = image.pixels.size() * sizeof(pixel64) / mebibyte;
  // A4 at 600 pixels per inch: (7015 - 100) × 2000 ÷ 4860 rows a page, 4 bytes a pixel.
  auto layout = layoutPages("A4", {4960, 7015, 600, 600}, image.width);
  state.counters["band_MiB"] = 4.0 * image.width * layout->rowsPerPage / mebibyte;
}
BENCHMARK(DriverPrint)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace talvek

BENCHMARK_MAIN();
