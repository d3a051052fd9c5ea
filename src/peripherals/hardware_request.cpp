/*
 * Carries one print or drawer job from the interface to a device, with the engine supplying the
 * saved settings and keeping the journal. The job is read and checked, then combined with the
 * settings into a deviceAction that owns its decoded bytes or image. Only after that is the job id
 * claimed in the journal, the action run and its outcome reported. One mutex covers the whole
 * exchange, engine calls included.
 */
#include "peripherals/hardware_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

#include "base/answer.h"
#include "base/base64.h"
#include "engine/engine_channel.h"
#include "engine/engine_channel_protocol.h"
#include "peripherals/drawer_command.h"
#include "peripherals/driver_print.h"
#include "peripherals/hardware_config.h"
#include "peripherals/lenient_json.h"
#include "peripherals/serial_write.h"
#include "peripherals/thermal_bytes.h"
#include "platform/raw_printer.h"

namespace talvek {
namespace {

constexpr std::size_t longestJobId = 100;
// This and longestPNG limit the Base64 text, before decoding: 4194304 characters hold at most
// 3145728 bytes.
constexpr std::size_t longestRaster = 4194304;
constexpr std::size_t longestPNG = 25165824;
constexpr std::uint32_t widestImage = 2000;
constexpr std::uint32_t tallestImage = 30000;
constexpr std::uint64_t largestImage = 32000000;
constexpr std::array<std::string_view, 6> paperNames{"58",           "80", "A4",
                                                     "A4-landscape", "A5", "Letter"};

// The body of a hardware request; members of the wrong type count as absent.
struct hardwareJob {
  std::string id;
  std::string kind;
  std::string paper;
  std::string raster;
  int width = 0;
  int height = 0;
  std::string png;
};

// A number truncated to a whole number; anything but a number is zero.
int wholeNumber(const jsonValue& value) {
  // Clamping after the truncation keeps the cast defined for numbers beyond int: 576.9 gives 576
  // and 1e300 gives the largest int.
  if (!value.is_number()) return 0;
  double number = std::trunc(value.get<double>());
  return static_cast<int>(
      std::clamp<double>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

hardwareJob readJob(const jsonValue& body) {
  hardwareJob job;
  readLenient(body, "id", job.id);
  readLenient(body, "kind", job.kind);
  readLenient(body, "paper", job.paper);
  readLenient(body, "raster", job.raster);
  readLenient(body, "png", job.png);
  // Read as raw values because a lenient read into an int leaves a fraction at 0, while 576.9 must
  // count as 576.
  jsonValue width;
  jsonValue height;
  readLenient(body, "width", width);
  readLenient(body, "height", height);
  job.width = wholeNumber(width);
  job.height = wholeNumber(height);
  return job;
}

// The device work of a job, prepared and checked but not yet run.
using deviceAction = std::move_only_function<status()>;

// The returned action owns its bytes and names but only refers to devices, which must outlive it.
result<deviceAction> prepareDrawer(const hardwareConfig& config, const hardwareDevices& devices) {
  const auto& drawer = config.Drawer;
  if (!drawer.Enabled) return fail("Cash drawer is disabled. Configure it in Settings first.");
  auto command = decodeDrawerCommand(drawer.Command);
  if (!command) return fail("Invalid controller command");
  const bool serial = drawer.Connection == "usb-serial";
  if (command->empty()) {
    // A serial controller has no default pulse.
    if (serial) return fail("Set the controller command from its manual");
    *command = defaultDrawerPulse(drawer.Pin, drawer.On, drawer.Off);
  }
  if (serial) {
    return deviceAction(
        [&devices, port = drawer.Port, baud = drawer.Baud, bytes = std::move(*command)] {
          return devices.serialWrite(port, baud, bytes);
        });
  }
  std::string printer = drawer.Printer.empty() ? config.Printer.Name : drawer.Printer;
  return deviceAction([&devices, printer = std::move(printer), bytes = std::move(*command)] {
    return devices.rawPrint(printer, bytes);
  });
}

// Paper, text length and width are checked here; height, raster size and copies are left to
// thermalBytes, whose error is passed on.
result<deviceAction> prepareThermal(const hardwareJob& job, const hardwareConfig& config,
                                    const hardwareDevices& devices) {
  const std::string& paper = config.Receipt.paper;
  if (paper != "58" && paper != "80") return fail("ESC/POS needs 58 or 80 mm paper");
  if (job.raster.size() > longestRaster) return fail("Receipt is too large");
  auto raster = base64StdDecode(job.raster);
  if (!raster) return fail("Invalid receipt raster");
  // At 8 dots a byte, a row is 72 bytes on 80 mm paper and 48 on 58 mm.
  if (job.width != (paper == "80" ? 576 : 384)) {
    return fail("Raster does not match saved paper size");
  }
  auto bytes =
      thermalBytes(job.width, job.height, *raster, config.Printer.Copies, config.Printer.Cut);
  if (!bytes) return fail(bytes.error());
  return deviceAction([&devices, printer = config.Printer.Name, bytes = std::move(*bytes)] {
    return devices.rawPrint(printer, bytes);
  });
}

result<deviceAction> prepareDriver(const hardwareJob& job, const hardwareConfig& config,
                                   const hardwareDevices& devices) {
  if (job.png.size() > longestPNG) return fail("Receipt is too large");
  auto png = base64StdDecode(job.png);
  if (!png) return fail("Invalid receipt image");
  // The header alone first, so that an oversized image is refused before decoding.
  auto header = pngHeader(*png);
  // Bytes that give no header are refused as a bad size. The side limits alone would allow 2000 by
  // 30000, or 60000000 pixels, so the area is tested as well.
  if (!header || header->width < 1 || header->width > widestImage || header->height < 1 ||
      header->height > tallestImage ||
      std::uint64_t{header->width} * header->height > largestImage) {
    return fail("Invalid receipt image size");
  }
  auto image = decodePNG(*png, largestImage);
  if (!image) return fail(image.error());
  // No copies would queue nothing and still be recorded as sent: refused as raw printing
  // refuses it.
  if (config.Printer.Copies < 1) return fail(invalidThermalRasterText);
  return deviceAction([&devices, printer = config.Printer.Name, paper = config.Receipt.paper,
                       copies = config.Printer.Copies, image = std::move(*image)] {
    return devices.driverPrint(printer, paper, image, copies);
  });
}

// The drawer is chosen before the printer mode, so a drawer job works the same in both modes. Any
// mode but the exact text escpos, an empty one included, goes to the driver.
result<deviceAction> prepare(const hardwareJob& job, const hardwareConfig& config,
                             const hardwareDevices& devices) {
  if (job.kind == "drawer") return prepareDrawer(config, devices);
  if (config.Printer.Mode == "escpos") return prepareThermal(job, config, devices);
  return prepareDriver(job, config, devices);
}

// Builds both journal requests: name is kind for hardware-begin and status for hardware-finish.
jsonValue journalBody(std::string_view details, std::string_view id, std::string_view name,
                      std::string_view value) {
  jsonValue body = jsonValue::object();
  body["details"] = details;
  body["id"] = id;
  body[std::string(name)] = value;
  return body;
}

}  // namespace

hardwareDevices systemDevices() { return {platform::rawPrint, driverPrint, serialWrite}; }

jsonValue hardwareRequest(engine& channel, const jsonValue& body) {
  static const hardwareDevices devices = systemDevices();
  return hardwareRequest(
      [&channel](std::string_view path, const jsonValue& requestBody) {
        return channel.call(path, requestBody);
      },
      body, devices);
}

jsonValue hardwareRequest(const engineCall& call, const jsonValue& body,
                          const hardwareDevices& devices) {
  // Both overloads end here, so this one lock serves the process. It is not recursive: neither
  // call nor a device operation may start another job on the same thread.
  static std::mutex hardwareLock;
  std::lock_guard lock(hardwareLock);

  if (!body.is_object()) return failAnswer("Invalid hardware request");
  const hardwareJob job = readJob(body);
  if (job.id.empty() || job.id.size() > longestJobId ||
      (job.kind != "print" && job.kind != "drawer")) {
    return failAnswer("Invalid hardware job");
  }

  jsonValue settings = call("peripheral-settings", nullptr);
  if (!answerOK(settings)) return settings;
  const jsonValue* savedResult = answerResult(settings);
  jsonValue saved = savedResult != nullptr ? *savedResult : jsonValue();
  hardwareConfig config = readHardwareConfig(saved);
  // This applies to drawer jobs too, so an unknown paper refuses them although the drawer has no
  // use for it. The match is exact: a4 is refused.
  if (!job.paper.empty()) {
    if (std::find(paperNames.begin(), paperNames.end(), job.paper) == paperNames.end()) {
      return failAnswer("Unsupported document paper");
    }
    config.Receipt.paper = job.paper;
  }

  // Preparing comes before hardware-begin so that a refusal leaves no journal entry and the same
  // id can be sent again once the settings are put right.
  auto action = prepare(job, config, devices);
  if (!action) return failAnswer(action.error().text);

  jsonValue begun = call("hardware-begin",
                         journalBody("Saved peripheral configuration", job.id, "kind", job.kind));
  if (!answerOK(begun)) return begun;
  const jsonValue* begunResult = answerResult(begun);
  jsonValue record = begunResult != nullptr ? *begunResult : jsonValue();
  if (!record.is_object()) return failAnswer("Could not record hardware job");
  jsonValue claimed;
  readLenient(record, "claimed", claimed);
  // Only a JSON true is a claim. False, a missing member or the text "true" counts as a duplicate,
  // so in doubt the device is left alone.
  if (claimed != true) {
    jsonValue recorded;
    readLenient(record, "status", recorded);
    jsonValue duplicate = jsonValue::object();
    duplicate["duplicate"] = true;
    duplicate["status"] = std::move(recorded);
    return okAnswer(std::move(duplicate));
  }

  // The id is claimed by now, so the action runs once and is not retried, even on failure.
  const status outcome = (*action)();
  // The same text goes to the journal and, on failure, into the answer. The journal's reply is
  // dropped: the answer depends on the device alone.
  const std::string details = outcome ? "Command sent" : outcome.error().text;
  (void)call("hardware-finish",
             journalBody(details, job.id, "status", outcome ? "queued" : "failed"));
  if (!outcome) {
    return failAnswer("Hardware job was attempted: " + details +
                      ". Check the device before printing or opening again.");
  }
  jsonValue queued = jsonValue::object();
  queued["queued"] = true;
  return okAnswer(std::move(queued));
}

}  // namespace talvek
