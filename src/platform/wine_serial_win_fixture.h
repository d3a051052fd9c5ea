#pragma once

// A drawer controller on a pseudo-terminal for the serial tests under Wine (header only,
// so it is not part of the library). Wine maps COMn to $WINEPREFIX/dosdevices/comn;
// testdata/pty_controller.py, started as a Unix process through Wine's
// __wine_unix_spawnvp, links that name to a new pseudo-terminal and plays the controller.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {

class winePtyController {
 public:
  enum class mode { drain, hold };

  explicit winePtyController(mode reading) {
    auto started = start(reading);
    if (!started) failure_ = started.error().text;
  }
  winePtyController(const winePtyController&) = delete;
  winePtyController& operator=(const winePtyController&) = delete;
  ~winePtyController() {
    if (!failure_.empty()) return;
    (void)stop();
    std::error_code ignored;
    std::filesystem::remove_all(windowsFolder_, ignored);
  }

  // Empty when the controller runs; else why it does not (for example: not under Wine).
  const std::string& failure() const { return failure_; }
  // The port name the controller answers on, COM100 to COM999.
  const std::string& port() const { return port_; }

  // What the controller has received, once it holds at least that many bytes.
  std::string received(std::size_t atLeast) {
    std::string bytes;
    for (int attempt = 0; attempt < 200; ++attempt) {
      bytes = readBytes(windowsFolder_ / "received");
      if (bytes.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bytes;
  }

  // Ends the controller and returns the line settings it saw, for example
  // "speed 19200, 8 bits, parity none, 1 stop bits, flow control none".
  std::string stop() {
    writeBytes(windowsFolder_ / "stop", "");
    if (!waitFor("done")) return "(the controller did not end)";
    return readBytes(windowsFolder_ / "settings");
  }

 private:
  using spawnFunction = LONG(CDECL*)(char* const argv[], int wait);  // NTSTATUS

  bool waitFor(const char* name) const {
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (std::filesystem::exists(windowsFolder_ / name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  status start(mode reading) {
    auto spawn = reinterpret_cast<spawnFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    auto prefix = environmentVariable("WINEPREFIX");
    auto source = environmentVariable("TALVEK_SOURCE_DIR");
    auto build = environmentVariable("TALVEK_BINARY_DIR");
    if (!spawn || !prefix || !source || !build) {
      return fail("needs Wine with WINEPREFIX, TALVEK_SOURCE_DIR and TALVEK_BINARY_DIR set");
    }
    port_ = "COM" + std::to_string(100 + std::random_device()() % 900);
    std::string unixFolder = *build + "/test-output/serial-" + port_;
    windowsFolder_ = std::filesystem::path("Z:" + unixFolder);
    std::filesystem::remove_all(windowsFolder_);
    std::filesystem::create_directories(windowsFolder_);
    std::string link = *prefix + "/dosdevices/com" + port_.substr(3);
    std::string script = *source + "/src/platform/testdata/pty_controller.py";
    std::string how = reading == mode::drain ? "drain" : "hold";
    std::string python = "python3";
    char* arguments[] = {python.data(),     script.data(), link.data(),
                         unixFolder.data(), how.data(),    nullptr};
    if (spawn(arguments, 0) != 0) return fail("Could not start the controller");
    if (!waitFor("ready")) return fail("The controller did not start");
    return {};
  }

  std::string port_;
  std::filesystem::path windowsFolder_;
  std::string failure_;
};

}  // namespace talvek::platform
