#include <windows.h>
// After windows.h:
#include <wincodec.h>
#include <wrl/client.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/png_image.h"

namespace talvek::platform {
namespace {

using Microsoft::WRL::ComPtr;

// Joins the calling thread to COM for one decode unless it already is (in any
// apartment), and leaves again on the way out.
class comScope {
 public:
  comScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~comScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  comScope(const comScope&) = delete;
  comScope& operator=(const comScope&) = delete;

  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

error wicError(const char* step, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return error{std::string("Invalid PNG image: ") + step + " failed with error " + code,
               static_cast<std::int64_t>(static_cast<std::uint32_t>(hr))};
}

// A packed layout the frame's pixels are copied in: for R, G, B and A the index of
// their sample within a pixel (no alpha sample: opaque).
struct packedLayout {
  const GUID& format;
  std::size_t sampleBytes;
  std::size_t samples;
  std::size_t red, green, blue;
  std::optional<std::size_t> alpha;
};

const packedLayout rgba64{GUID_WICPixelFormat64bppRGBA, 2, 4, 0, 1, 2, 3};
const packedLayout rgb48{GUID_WICPixelFormat48bppRGB, 2, 3, 0, 1, 2, std::nullopt};
const packedLayout grey16{GUID_WICPixelFormat16bppGray, 2, 1, 0, 0, 0, std::nullopt};
const packedLayout bgra32{GUID_WICPixelFormat32bppBGRA, 1, 4, 2, 1, 0, 3};

// The 16-bit layouts are copied as the decoder gives them, so no converter touches
// their samples (Wine's cannot widen 48bppRGB or 16bppGray to 64bppRGBA). Every other
// layout is 8 bits or fewer per sample, which 32bppBGRA holds exactly (available since
// Windows Vista); a 16-bit layout not listed goes through WIC's own converter to 64bppRGBA.
const packedLayout& copyLayout(const WICPixelFormatGUID& native, const pngImageHeader& header) {
  for (const packedLayout* layout : {&rgba64, &rgb48, &grey16}) {
    if (IsEqualGUID(native, layout->format)) return *layout;
  }
  return header.bitDepth == 16 ? rgba64 : bgra32;
}

// The pixels were copied packed to the start of `into`; each is widened in place, the
// last first, so no packed pixel is overwritten before it is read.
void widenInPlace(std::span<pixel64> into, const packedLayout& layout) {
  const auto* raw = reinterpret_cast<const unsigned char*>(into.data());
  std::size_t pixelBytes = layout.sampleBytes * layout.samples;
  for (std::size_t i = into.size(); i-- > 0;) {
    const unsigned char* at = raw + i * pixelBytes;
    auto sample = [&](std::size_t k) -> std::uint16_t {
      if (layout.sampleBytes == 1) return at[k] * 0x101;
      return static_cast<std::uint16_t>(at[2 * k] | at[2 * k + 1] << 8);
    };
    pixel64 p{sample(layout.red), sample(layout.green), sample(layout.blue),
              layout.alpha ? sample(*layout.alpha) : std::uint16_t{0xffff}};
    into[i] = p;
  }
}

}  // namespace

status decodeStraightRGBA16(std::string_view bytes, const pngImageHeader& header,
                            std::span<pixel64> into) {
  if (bytes.size() > MAXDWORD || into.size_bytes() > UINT_MAX) {
    return fail("PNG image is too large for the Windows decoder");
  }
  comScope com;
  if (!com.usable()) return fail(wicError("COM initialisation", com.result()));

  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return fail(wicError("Creating the imaging factory", hr));
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) {
    // WIC only reads through this stream; the pointer is not const in its signature.
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    hr = stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(hr)) return fail(wicError("Opening the image bytes", hr));

  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder);
  if (FAILED(hr)) return fail(wicError("Creating the PNG decoder", hr));
  hr = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
  if (FAILED(hr)) return fail(wicError("Reading the image", hr));
  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, &frame);
  if (FAILED(hr)) return fail(wicError("Reading the image", hr));
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return fail(wicError("Reading the image size", hr));
  if (width != header.width || height != header.height) {
    return fail("Invalid PNG image: the decoder disagrees with the header on the image size");
  }

  WICPixelFormatGUID native{};
  hr = frame->GetPixelFormat(&native);
  if (FAILED(hr)) return fail(wicError("Reading the pixel format", hr));
  const packedLayout& layout = copyLayout(native, header);
  ComPtr<IWICBitmapSource> source = frame;
  if (!IsEqualGUID(native, layout.format)) {
    ComPtr<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr)) {
      hr = converter->Initialize(frame.Get(), layout.format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
    }
    if (FAILED(hr)) return fail(wicError("Converting the pixel format", hr));
    source = converter;
  }
  UINT stride = header.width * static_cast<UINT>(layout.sampleBytes * layout.samples);
  hr = source->CopyPixels(nullptr, stride, stride * header.height,
                          reinterpret_cast<BYTE*>(into.data()));
  if (FAILED(hr)) return fail(wicError("Decoding the image data", hr));
  widenInPlace(into, layout);
  return {};
}

}  // namespace talvek::platform
