/*
 * Decodes a PNG with libspng into the caller's buffer of 16-bit RGBA pixels. The size libspng
 * expects is compared with the buffer before any pixel is written, and libspng's failures are
 * returned with its message and code.
 */
#include <spng.h>

#include <memory>
#include <string>

#include "platform/png_image.h"

namespace talvek::platform {
namespace {

struct contextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

error spngError(int code) {
  return error{std::string("Invalid PNG image: ") + spng_strerror(code), code};
}

}  // namespace

status decodeStraightRGBA16(std::string_view bytes, const pngImageHeader&,
                            std::span<pixel64> into) {
  // The deleter frees the context on every return below.
  std::unique_ptr<spng_ctx, contextFree> ctx(spng_ctx_new(0));
  if (!ctx) return fail("Not enough memory to decode the PNG image");
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); rc != SPNG_OK) {
    return fail(spngError(rc));
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA16, &size); rc != SPNG_OK) {
    return fail(spngError(rc));
  }
  // Both count bytes at 8 a pixel: an image of 3 by 2 needs 48.
  if (size != into.size_bytes()) return fail("Invalid PNG image: unexpected image size");
  // SPNG_FMT_RGBA16 gives host-order samples, the layout of pixel64; without
  // SPNG_DECODE_GAMMA the gAMA chunk is ignored.
  if (int rc = spng_decode_image(ctx.get(), into.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
      rc != SPNG_OK) {
    return fail(spngError(rc));
  }
  return {};
}

}  // namespace talvek::platform
