/*
 * Drives hardwareRequest with a scripted engine and recording devices, so that tests can compare
 * the answer, the engine requests in order and the device calls. The HardwareRequest fixture wraps
 * config in a successful settings answer just before a run, so tests edit config first and run
 * afterwards. HardwareRequestDevices keeps the scripted engine but prints through the system's
 * devices to a file, and the last test talks to an engine in a child process. Where answers are
 * compared as text, the order of their members counts too.
 */
#include "peripherals/hardware_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/answer.h"
#include "base/base64.h"
#include "base/latch_fixture.h"
#include "engine/engine_channel.h"
#include "engine/engine_channel_fixture.h"
#include "peripherals/thermal_bytes.h"
#include "platform/platform_fixture.h"
#include "platform/printers_fixture.h"

namespace talvek {
namespace {

// PNGs for the driver path, in standard Base64.
// 2 × 1 RGBA, 8 bits: an opaque red pixel, then a green one of alpha 128.
constexpr const char* smallPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8DwHwgbABB5A359Y87XAAAAAElFTkSu"
    "QmCC";
// The signature, the header of a 1-bit grey image of 2000 × 16000 and 2000 × 16001 pixels,
// and the end chunk: a valid header and no image data.
constexpr const char* header2000x16000 =
    "iVBORw0KGgoAAAANSUhEUgAAB9AAAD6AAQAAAACDNhGiAAAAAElFTkSuQmCC";
// At 32002000 pixels this is one row over the area limit of 32000000, which the image before it
// just meets; both heights are within the limit of 30000.
constexpr const char* header2000x16001 =
    "iVBORw0KGgoAAAANSUhEUgAAB9AAAD6BAQAAAABIasIHAAAAAElFTkSuQmCC";
// 1 × 1 RGBA whose image data is no zlib stream.
constexpr const char* damagedPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAACElEQVRub3QgemxpYlVpEfcAAAAASUVORK5CYII=";

jsonValue parsedRequest(std::string_view text) { return parseJSON(text, 64 << 20).value(); }

// Asks the decoder itself for its message, so the tests do not depend on the wording. The PNG must
// be one that fails to decode, since the error is taken without a look at the result.
std::string pngError(const char* base64) {
  return decodePNG(base64StdDecode(base64).value()).error().text;
}

// The engine's side: scripted answers, every request kept as "path body".
struct scriptedEngine {
  jsonValue settings;
  jsonValue begin = parsedRequest(R"({"ok":true,"result":{"claimed":true,"status":"claimed"}})");
  // Guards requests, which jobs on two threads append to.
  std::mutex mu;
  std::vector<std::string> requests;

  // The returned function points back to this object, which must outlive it and stay in place.
  engineCall call() {
    return [this](std::string_view path, const jsonValue& body) {
      std::lock_guard lock(mu);
      requests.push_back(std::string(path) + " " + jsonText(body));
      if (path == "peripheral-settings") return settings;
      if (path == "hardware-begin") return begin;
      return parsedRequest(R"({"ok":true,"result":{}})");
    };
  }
};

struct deviceCall {
  std::string operation;
  std::string target;  // printer or port
  std::string bytes;
  std::uint32_t baud = 0;
  std::string paper;
  int copies = 0;
  std::optional<pngImage> image;
};

// The devices: every call kept, each answering outcome.
struct recordingDevices {
  // A default status is a success, so the devices work unless a test sets a failure.
  status outcome;
  // Appended to without a lock, relying on hardwareRequest to let one job at a time reach the
  // devices.
  std::vector<deviceCall> calls;
  // Runs inside rawPrint alone, after the call is recorded and while the job still holds the
  // process-wide lock.
  std::function<void()> during = [] {};

  hardwareDevices devices() {
    return {
        [this](std::string_view printer, std::string_view bytes) {
          calls.push_back({"rawPrint", std::string(printer), std::string(bytes), 0, "", 0, {}});
          during();
          return outcome;
        },
        [this](std::string_view printer, std::string_view paper, const pngImage& image,
               int copies) {
          // The image is copied, since the one passed in belongs to the action and goes away with
          // it.
          calls.push_back(
              {"driverPrint", std::string(printer), "", 0, std::string(paper), copies, image});
          return outcome;
        },
        [this](std::string_view port, std::uint32_t baud, std::string_view bytes) {
          calls.push_back({"serialWrite", std::string(port), std::string(bytes), baud, "", 0, {}});
          return outcome;
        }};
  }
};

constexpr const char* savedConfig = R"({
  "Receipt": {"paper": "80"},
  "Printer": {"Mode": "escpos", "Name": "Counter", "Copies": 2, "Cut": true},
  "Drawer": {"Enabled": true, "Connection": "printer", "Printer": "", "Port": "COM3",
             "Command": "", "Baud": 19200, "Pin": 0, "On": 25, "Off": 250}})";

// The length is given because the third byte is zero and would end a plain C string. The last
// three bytes are pin 0, 25 (0x19) and 250 (0xfa), as in savedConfig.
const std::string pulse("\x1b\x70\x00\x19\xfa", 5);

class HardwareRequest : public ::testing::Test {
 protected:
  // Rebuilds the settings answer from config each time, so whatever a test put into
  // engine.settings is lost.
  jsonValue runBody(const jsonValue& body) {
    engine.settings = jsonValue::object();
    engine.settings["ok"] = true;
    engine.settings["result"] = config;
    return hardwareRequest(engine.call(), body, devices.devices());
  }
  jsonValue run(std::string_view body) { return runBody(parsedRequest(body)); }

  jsonValue config = parsedRequest(savedConfig);
  scriptedEngine engine;
  recordingDevices devices;
};

TEST_F(HardwareRequest, RefusalsComeInOrderBeforeTheDeviceIsTouched) {
  struct refusal {
    const char* name;
    std::function<void(jsonValue& config, jsonValue& begin)> setUp;
    std::string body;
    std::string error;
    // 0 when the body itself is refused, 1 when the paper or the preparation refuses, 2 when the
    // journal's answer does.
    std::size_t engineRequests;  // peripheral-settings, then hardware-begin
  };
  auto none = [](jsonValue&, jsonValue&) {};
  auto driver = [](jsonValue& c, jsonValue&) { c["Printer"]["Mode"] = "driver"; };
  auto print = [](std::string members) {
    return R"({"id":"job-1","kind":"print",)" + members + "}";
  };
  // Three rows of 72 bytes, the right size for 576 by 3 dots; cases that give another width or
  // height fail on that alone.
  const std::string raster = "\"raster\":\"" + base64StdEncode(std::string(72 * 3, '\0')) + "\"";
  // The cases follow the order of the checks. The oversized texts of 4194308 and 25165828
  // characters are the next multiples of four above the limits, so they are still whole Base64 and
  // the length check has to refuse them before decoding. AA-A has a character from outside the
  // standard alphabet, and iVBORw lacks its padding.
  const std::vector<refusal> cases{
      {"body not an object", none, "[]", "Invalid hardware request", 0},
      {"empty id", none, R"({"id":"","kind":"drawer"})", "Invalid hardware job", 0},
      {"id of 101 bytes", none, R"({"id":")" + std::string(101, 'j') + R"(","kind":"drawer"})",
       "Invalid hardware job", 0},
      {"id a number", none, R"({"id":7,"kind":"drawer"})", "Invalid hardware job", 0},
      {"unknown kind", none, R"({"id":"job-1","kind":"scan"})", "Invalid hardware job", 0},
      {"drawer with unknown paper", none, R"({"id":"job-1","kind":"drawer","paper":"A3"})",
       "Unsupported document paper", 1},
      {"paper in another case", none, print(R"("paper":"a4")"), "Unsupported document paper", 1},
      {"drawer disabled", [](jsonValue& c, jsonValue&) { c["Drawer"]["Enabled"] = false; },
       R"({"id":"job-1","kind":"drawer"})",
       "Cash drawer is disabled. Configure it in Settings first.", 1},
      {"odd command", [](jsonValue& c, jsonValue&) { c["Drawer"]["Command"] = "1b7"; },
       R"({"id":"job-1","kind":"drawer"})", "Invalid controller command", 1},
      {"serial without command",
       [](jsonValue& c, jsonValue&) { c["Drawer"]["Connection"] = "usb-serial"; },
       R"({"id":"job-1","kind":"drawer"})", "Set the controller command from its manual", 1},
      {"ESC/POS on sheet paper", [](jsonValue& c, jsonValue&) { c["Receipt"]["paper"] = "A4"; },
       print(raster + R"(,"width":576,"height":3)"), "ESC/POS needs 58 or 80 mm paper", 1},
      {"raster too large", none,
       print("\"raster\":\"" + std::string(4194308, 'A') + R"(","width":576,"height":3)"),
       "Receipt is too large", 1},
      {"raster not Base64", none, print(R"("raster":"AA-A","width":576,"height":3)"),
       "Invalid receipt raster", 1},
      {"58 mm raster on 80 mm paper", none, print(raster + R"(,"width":384,"height":3)"),
       "Raster does not match saved paper size", 1},
      {"raster of the wrong height", none, print(raster + R"(,"width":576,"height":4)"),
       "Invalid thermal receipt raster", 1},
      {"no copies", [](jsonValue& c, jsonValue&) { c["Printer"]["Copies"] = 0; },
       print(raster + R"(,"width":576,"height":3)"), "Invalid thermal receipt raster", 1},
      {"image too large", driver, print("\"png\":\"" + std::string(25165828, 'A') + "\""),
       "Receipt is too large", 1},
      {"image not Base64", driver, print(R"("png":"iVBORw")"), "Invalid receipt image", 1},
      {"not a PNG", driver, print(R"("png":"R0lGODlh")"), "Invalid receipt image size", 1},
      {"2000 × 16001 pixels", driver, print(std::string(R"("png":")") + header2000x16001 + "\""),
       "Invalid receipt image size", 1},
      // Within the size limits, so the decoder has the last word.
      {"2000 × 16000 pixels without data", driver,
       print(std::string(R"("png":")") + header2000x16000 + "\""), pngError(header2000x16000), 1},
      {"damaged image data", driver, print(std::string(R"("png":")") + damagedPNG + "\""),
       pngError(damagedPNG), 1},
      {"driver printing with no copies",
       [](jsonValue& c, jsonValue&) {
         c["Printer"]["Mode"] = "driver";
         c["Printer"]["Copies"] = 0;
       },
       print(std::string(R"("png":")") + smallPNG + "\""), "Invalid thermal receipt raster", 1},
      {"driver printing with fewer than no copies",
       [](jsonValue& c, jsonValue&) {
         c["Printer"]["Mode"] = "driver";
         c["Printer"]["Copies"] = -2;
       },
       print(std::string(R"("png":")") + smallPNG + "\""), "Invalid thermal receipt raster", 1},
      {"journal answer not an object",
       [](jsonValue&, jsonValue& begin) {
         // The answer is ok, so it is not passed on as a refusal, but a result that is no object
         // cannot show a claim.
         begin = parsedRequest(R"({"ok":true,"result":"claimed"})");
       },
       R"({"id":"job-1","kind":"drawer"})", "Could not record hardware job", 2},
  };
  for (const auto& c : cases) {
    // Reset for each case, because setUp edits both config and the journal answer. devices.calls
    // is not cleared: it has to stay empty through the whole table.
    config = parsedRequest(savedConfig);
    engine.requests.clear();
    engine.begin = parsedRequest(R"({"ok":true,"result":{"claimed":true}})");
    c.setUp(config, engine.begin);
    auto answer = run(c.body);
    // error is added before ok because the comparison by text sees the order of members.
    jsonValue expected = jsonValue::object();
    expected["error"] = c.error;
    expected["ok"] = false;
    EXPECT_EQ(jsonText(answer), jsonText(expected)) << c.name;
    EXPECT_EQ(engine.requests.size(), c.engineRequests) << c.name;
    EXPECT_TRUE(devices.calls.empty()) << c.name;
  }
}

TEST_F(HardwareRequest, EngineRefusalsArePassedOnUnchanged) {
  const char* refused = R"({"ok":false,"error":"Sign in first.","code":401})";
  // The second answer has ok as the text "true", which does not count as success; it too must come
  // back as it was.
  for (const char* settings : {refused, R"({"ok":"true","result":{}})"}) {
    engine.requests.clear();
    engine.settings = parsedRequest(settings);
    // Called directly, because run would replace the scripted settings.
    auto answer = hardwareRequest(engine.call(), parsedRequest(R"({"id":"job-1","kind":"drawer"})"),
                                  devices.devices());
    EXPECT_EQ(jsonText(answer), jsonText(parsedRequest(settings)));
    EXPECT_EQ(engine.requests.size(), 1u);
  }
  engine.requests.clear();
  engine.begin = parsedRequest(refused);
  // Here run supplies good settings, so the refusal comes from hardware-begin: two requests, and
  // no hardware-finish for a job that was never claimed.
  auto answer = run(R"({"id":"job-1","kind":"drawer"})");
  EXPECT_EQ(jsonText(answer), jsonText(parsedRequest(refused)));
  EXPECT_EQ(engine.requests.size(), 2u);
  EXPECT_TRUE(devices.calls.empty());
}

TEST_F(HardwareRequest, TheJournalRecordsTheJobAroundTheDeviceWork) {
  // A4 is a known paper, so a drawer job may name it; it has no effect on the pulse.
  auto answer = run(R"({"id":"job-1","kind":"drawer","paper":"A4"})");
  EXPECT_EQ(jsonText(answer), R"({"ok":true,"result":{"queued":true}})");
  EXPECT_EQ(
      engine.requests,
      (std::vector<std::string>{
          "peripheral-settings null",
          R"(hardware-begin {"details":"Saved peripheral configuration","id":"job-1","kind":"drawer"})",
          R"(hardware-finish {"details":"Command sent","id":"job-1","status":"queued"})"}));
  ASSERT_EQ(devices.calls.size(), 1u);
}

TEST_F(HardwareRequest, AFailedDeviceIsReportedToTheJournalAndTheInterface) {
  devices.outcome = fail("The printer name is invalid.");
  auto answer = run(R"({"id":"job-1","kind":"drawer"})");
  EXPECT_EQ(
      jsonText(answer),
      R"({"error":"Hardware job was attempted: The printer name is invalid.. Check the device before printing or opening again.","ok":false})");
  ASSERT_EQ(engine.requests.size(), 3u);
  EXPECT_EQ(
      engine.requests[2],
      R"(hardware-finish {"details":"The printer name is invalid.","id":"job-1","status":"failed"})");
}

TEST_F(HardwareRequest, AJobIdAlreadyInTheJournalAnswersDuplicateWithoutTheDevice) {
  // In turn: a plain refusal of the claim with a status; a claim given as text, which is no claim,
  // with a status that is an object and must pass through whole; and no status at all, which is
  // answered as null.
  for (const char* result :
       {R"({"claimed":false,"status":"failed"})",
        R"({"claimed":"true","status":{"at":"2026-01-01"}})", R"({"Claimed":false})"}) {
    engine.requests.clear();
    engine.begin = jsonValue::object();
    engine.begin["ok"] = true;
    engine.begin["result"] = parsedRequest(result);
    auto answer = run(R"({"id":"job-1","kind":"drawer"})");
    jsonValue expected = parsedRequest(R"({"ok":true,"result":{"duplicate":true}})");
    expected["result"]["status"] = parsedRequest(result).value("status", jsonValue());
    EXPECT_EQ(jsonText(answer), jsonText(expected)) << result;
    EXPECT_EQ(engine.requests.size(), 2u) << result;
  }
  EXPECT_TRUE(devices.calls.empty());
}

TEST_F(HardwareRequest, IdsOfUpTo100BytesAreAccepted) {
  // 50 times two bytes makes 100, so a limit counted in characters would let the longer id below
  // through.
  std::string accented;
  for (int i = 0; i < 50; ++i) accented += "\xc3\xa9";  // é, two bytes
  for (const std::string& id : {std::string(100, 'j'), accented}) {
    jsonValue body = parsedRequest(R"({"kind":"drawer"})");
    body["id"] = id;
    EXPECT_EQ(jsonText(runBody(body)), R"({"ok":true,"result":{"queued":true}})");
    body["id"] = id + "j";
    EXPECT_EQ(runBody(body).value("error", ""), "Invalid hardware job");
  }
}

TEST_F(HardwareRequest, APrinterDrawerGetsTheDefaultPulseOnItsPrinter) {
  ASSERT_TRUE(answerOK(run(R"({"id":"job-1","kind":"drawer"})")));
  config["Drawer"]["Printer"] = "Back office";
  config["Drawer"]["Pin"] = 1;
  config["Drawer"]["On"] = 50;
  // Only the low byte is sent: 356 less 256 is 100, or 0x64.
  config["Drawer"]["Off"] = 356;
  ASSERT_TRUE(answerOK(run(R"({"id":"job-2","kind":"drawer"})")));
  ASSERT_EQ(devices.calls.size(), 2u);
  EXPECT_EQ(devices.calls[0].operation, "rawPrint");
  EXPECT_EQ(devices.calls[0].target, "Counter");
  EXPECT_EQ(devices.calls[0].bytes, pulse);
  EXPECT_EQ(devices.calls[1].target, "Back office");
  EXPECT_EQ(devices.calls[1].bytes, std::string("\x1b\x70\x01\x32\x64", 5));
}

TEST_F(HardwareRequest, ASerialDrawerGetsItsCommandOnItsPort) {
  config["Drawer"]["Connection"] = "usb-serial";
  // Spaces between the hexadecimal digits are allowed; this decodes to the same five bytes as
  // pulse.
  config["Drawer"]["Command"] = "1b 70 00 19 fa";
  ASSERT_TRUE(answerOK(run(R"({"id":"job-1","kind":"drawer"})")));
  ASSERT_EQ(devices.calls.size(), 1u);
  EXPECT_EQ(devices.calls[0].operation, "serialWrite");
  EXPECT_EQ(devices.calls[0].target, "COM3");
  EXPECT_EQ(devices.calls[0].baud, 19200u);
  EXPECT_EQ(devices.calls[0].bytes, pulse);
}

TEST_F(HardwareRequest, AnEscPosReceiptIsPrintedAsThermalBytesOnTheJobsPaper) {
  // Would be refused for ESC/POS, so the test passes only if the job's paper 80 replaces it.
  config["Receipt"]["paper"] = "A4";
  std::string dots;
  // 216 bytes, all different, so a lost or misplaced one shows.
  for (int i = 0; i < 72 * 3; ++i) dots.push_back(static_cast<char>(i));
  // Fractions are cut off, not rounded: 576.9 and 3.7 become 576 and 3, which fits the 216 bytes.
  jsonValue body = parsedRequest(R"({"id":"job-1","kind":"print","paper":"80","width":576.9})");
  body["height"] = 3.7;
  body["raster"] = base64StdEncode(dots);
  ASSERT_TRUE(answerOK(runBody(body)));
  ASSERT_EQ(devices.calls.size(), 1u);
  EXPECT_EQ(devices.calls[0].operation, "rawPrint");
  EXPECT_EQ(devices.calls[0].target, "Counter");
  EXPECT_EQ(devices.calls[0].bytes, thermalBytes(576, 3, dots, 2, true).value());
}

TEST_F(HardwareRequest, ADriverReceiptIsPrintedFromTheDecodedImage) {
  config["Printer"]["Mode"] = "driver";
  config["Receipt"]["paper"] = "A5";
  config["Printer"]["Copies"] = 3;
  ASSERT_TRUE(
      answerOK(run(std::string(R"({"id":"job-1","kind":"print","png":")") + smallPNG + "\"}")));
  ASSERT_EQ(devices.calls.size(), 1u);
  const deviceCall& call = devices.calls[0];
  EXPECT_EQ(call.operation, "driverPrint");
  EXPECT_EQ(call.target, "Counter");
  EXPECT_EQ(call.paper, "A5");
  EXPECT_EQ(call.copies, 3);
  ASSERT_TRUE(call.image);
  ASSERT_EQ(call.image->width, 2u);
  EXPECT_EQ(call.image->at(0, 0), (pixel64{0xffff, 0, 0, 0xffff}));
  // Colours come out multiplied by alpha, at 16 bits: alpha 128 is 0x80, widened to 0x8080, and
  // full green scaled by it is 0x8080 too.
  EXPECT_EQ(call.image->at(1, 0), (pixel64{0, 0x8080, 0, 0x8080}));
}

TEST_F(HardwareRequest, JobsRunOneAtATime) {
  testLatch firstAtTheDevice(1);
  testLatch release(1);
  // Lets only the first job wait at the device; the second finds false and passes straight
  // through.
  std::atomic<bool> firstJob = true;
  devices.during = [&] {
    if (!firstJob.exchange(false)) return;
    firstAtTheDevice.count_down();
    release.wait();
  };
  std::thread first([&] { run(R"({"id":"job-1","kind":"drawer"})"); });
  // From here the first job holds the lock and has made two of its three engine requests.
  firstAtTheDevice.wait();
  std::thread second([&] {
    // Not through run, which would write engine.settings again from this thread; the answer set up
    // by the first job serves both.
    hardwareRequest(engine.call(), parsedRequest(R"({"id":"job-2","kind":"drawer"})"),
                    devices.devices());
  });
  // Time for the second job to reach the engine if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release.count_down();
  first.join();
  second.join();
  // Three requests a job. Had the second job run alongside, its peripheral-settings would have
  // come at index 2, ahead of the first job's hardware-finish.
  ASSERT_EQ(engine.requests.size(), 6u);
  EXPECT_TRUE(engine.requests[2].starts_with("hardware-finish")) << engine.requests[2];
  EXPECT_EQ(engine.requests[3], "peripheral-settings null");
}

// The system's own devices, with printers whose jobs land in files.
class HardwareRequestDevices : public HardwareRequest {
 protected:
  void SetUp() override {
    ASSERT_EQ(printers.failure(), "");
    ASSERT_TRUE(printers.addFilePrinter(printer, folder / "device.bin"));
    config["Printer"]["Name"] = printer;
  }

  std::string deviceBytes(const jsonValue& body) {
    engine.settings = jsonValue::object();
    engine.settings["ok"] = true;
    engine.settings["result"] = config;
    auto answer = hardwareRequest(engine.call(), body, systemDevices());
    EXPECT_EQ(jsonText(answer), R"({"ok":true,"result":{"queued":true}})");
    // The answer queued can come before the printing is done, so the file is read only after the
    // print jobs finish.
    EXPECT_TRUE(printers.waitForJobs());
    return platform::readBytes(folder / "device.bin");
  }

  platform::testPrinters printers;
  platform::testFolder folder;
  std::string printer = "talvek-receipt-" + std::to_string(std::random_device()());
};

TEST_F(HardwareRequestDevices, TheReceiptPrinterGetsExactlyTheThermalBytes) {
  std::string dots;
  // 72 bytes by 300 rows. As 7 is odd, steps of 7 go through all 256 byte values, so zeros and
  // control bytes have to get through the printer unchanged.
  for (int i = 0; i < 72 * 300; ++i) dots.push_back(static_cast<char>(i * 7));
  jsonValue body = parsedRequest(R"({"id":"job-1","kind":"print","width":576,"height":300})");
  body["raster"] = base64StdEncode(dots);
  EXPECT_EQ(deviceBytes(body), thermalBytes(576, 300, dots, 2, true).value());
}

TEST_F(HardwareRequestDevices, ThePrinterDrawerGetsTheDefaultPulse) {
  EXPECT_EQ(deviceBytes(parsedRequest(R"({"id":"job-1","kind":"drawer"})")), pulse);
}

TEST(HardwareRequestChannel, TalksToTheEngineChild) {
  platform::quietChildProcessErrors();
  platform::testFolder workspace;
  jsonValue settings = parsedRequest(R"({"ok":true})");
  settings["result"] = parsedRequest(savedConfig);
  // The answers are used up in order, one per request: the first hardwareRequest below takes the
  // refusal, the second takes the settings and the journal's answer.
  auto started = startEngineChild(
      fakeEngineCommand({R"(raw:{"ok":false,"error":"Sign in first."})",
                         "raw:" + jsonText(settings),
                         R"(raw:{"ok":true,"result":{"claimed":false,"status":"failed"}})"}),
      workspace.path());
  ASSERT_TRUE(started) << started.error().text;
  engine& channel = **started;
  const jsonValue body = parsedRequest(R"({"id":"job-1","kind":"drawer"})");

  EXPECT_EQ(jsonText(hardwareRequest(channel, body)), R"({"ok":false,"error":"Sign in first."})");
  // The journal knows the job: the printer named in the settings is never opened.
  EXPECT_EQ(jsonText(hardwareRequest(channel, body)),
            R"({"ok":true,"result":{"duplicate":true,"status":"failed"}})");
  auto stopped = channel.stop();
  ASSERT_TRUE(stopped) << stopped.error().text;
  EXPECT_EQ(*stopped, 0);
}

}  // namespace
}  // namespace talvek
