#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/png_image.h"

namespace talvek {
namespace {

// A 1 × 1 grey PNG, value 0x80: signature, IHDR, IDAT, IEND.
constexpr char greyBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a"
    "\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00"
    "\x3a\x7e\x9b\x55"
    "\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81"
    "\x77\xcd\x72\xb6"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
const std::string grey(greyBytes, sizeof greyBytes - 1);

void expectDecodes() {
  auto image = decodePNG(grey);
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->at(0, 0), (pixel64{0x8080, 0x8080, 0x8080, 0xffff}));
}

// Decoding joins COM only for its own duration: a thread without COM is left without it.
TEST(PNGDecodeWin, LeavesAThreadWithoutCOMAsItWas) {
  std::thread([] {
    expectDecodes();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(hr, S_OK) << "COM was left initialised";
    if (SUCCEEDED(hr)) CoUninitialize();
  }).join();
}

// A single-threaded apartment the caller set up stays as it is.
TEST(PNGDecodeWin, WorksInTheCallersApartment) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    expectDecodes();
    expectDecodes();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(hr, S_FALSE) << "the apartment was changed or left";
    if (SUCCEEDED(hr)) CoUninitialize();
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace talvek
