/*
 * Draws the forms' shapes, text and pictures with GDI on one device context. Pens and brushes live
 * for a single call, while fonts are kept in a cache until the canvas is destroyed. Painting and
 * measuring text both go through drawText and differ only in the flags, so they use the same font
 * and line breaking.
 */
#include "native/gdi_canvas_win.h"

#include "platform/text_win.h"

namespace talvek {
namespace {

// The flags go to DrawTextW unchanged, so each constant must equal its DT_ counterpart; a mismatch
// stops the build.
static_assert(textCenter == DT_CENTER && textRight == DT_RIGHT && textVCenter == DT_VCENTER &&
              textBottom == DT_BOTTOM && textWordBreak == DT_WORDBREAK &&
              textSingleLine == DT_SINGLELINE && textNoClip == DT_NOCLIP &&
              textNoPrefix == DT_NOPREFIX && textEndEllipsis == DT_END_ELLIPSIS);

RECT rectOf(const frameRect& rect) { return RECT{rect.Left, rect.Top, rect.Right, rect.Bottom}; }

}  // namespace

// The caller owns the returned handle and must release it with DeleteObject. A negative height
// asks for that character height, a positive one for the cell height.
HFONT createGdiFont(const nativeFontSpec& spec) {
  std::wstring face = platform::wideText(spec.face);
  return CreateFontW(spec.height, 0, 0, 0, spec.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                     CLEARTYPE_QUALITY, 0, face.c_str());
}

gdiCanvas::~gdiCanvas() {
  // drawText puts the previous font back after each use, so none of these is still selected when
  // it is deleted.
  for (auto& [key, handle] : fonts_) DeleteObject(handle);
  // Without a window the context was not obtained here, so it is left to its owner.
  if (window_ != nullptr) ReleaseDC(window_, dc_);
}

HFONT gdiCanvas::font(const nativeFontSpec& spec) {
  // The key holds every value that createGdiFont reads. The cache owns the handle, so callers must
  // not delete it.
  auto key = std::tuple(spec.height, spec.weight, spec.face);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;
  HFONT made = createGdiFont(spec);
  fonts_.emplace(key, made);
  return made;
}

void gdiCanvas::fill(const frameRect& rect, nativeColor colour) {
  RECT r = rectOf(rect);
  HBRUSH brush = CreateSolidBrush(colour);
  // FillRect leaves out the right and bottom edges: 0 to 10 paints pixels 0 to 9.
  FillRect(dc_, &r, brush);
  DeleteObject(brush);
}

void gdiCanvas::roundBox(const frameRect& rect, nativeColor face, nativeColor line,
                         std::int32_t corner) {
  HBRUSH brush = CreateSolidBrush(face);
  HPEN pen = CreatePen(PS_SOLID, 1, line);
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  HGDIOBJ oldBrush = SelectObject(dc_, brush);
  RoundRect(dc_, rect.Left, rect.Top, rect.Right, rect.Bottom, corner, corner);
  // The old objects go back first, because a pen or brush must not be deleted while it is selected
  // into a context.
  SelectObject(dc_, oldPen);
  SelectObject(dc_, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void gdiCanvas::ellipse(const frameRect& rect, nativeColor line) {
  HPEN pen = CreatePen(PS_SOLID, 1, line);
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  // The empty brush leaves the inside unpainted. It is a stock object and needs no deletion.
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
  Ellipse(dc_, rect.Left, rect.Top, rect.Right, rect.Bottom);
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
  DeleteObject(pen);
}

void gdiCanvas::setPixel(std::int32_t x, std::int32_t y, nativeColor colour) {
  SetPixelV(dc_, x, y, colour);
}

RECT gdiCanvas::drawText(const nativeFontSpec& spec, std::string_view text, const frameRect& rect,
                         std::uint32_t flags) {
  std::u16string units = nativeUTF16(text);
  RECT r = rectOf(rect);
  HGDIOBJ old = SelectObject(dc_, font(spec));
  // A length of −1 makes DrawTextW read up to the terminating NUL of units. DT_NOPREFIX keeps "&"
  // as a character, as in "Discard & close", instead of underlining the next one.
  DrawTextW(dc_, platform::wideData(units), -1, &r, flags | DT_NOPREFIX);
  SelectObject(dc_, old);
  return r;
}

void gdiCanvas::text(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                     nativeColor colour, std::uint32_t flags) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, colour);
  drawText(font, text, rect, flags);
}

frameRect gdiCanvas::measureText(const nativeFontSpec& font, std::string_view text,
                                 const frameRect& rect, std::uint32_t flags) {
  // DT_CALCRECT paints nothing and changes the rectangle to fit the text.
  RECT r = drawText(font, text, rect, flags | DT_CALCRECT);
  return {r.left, r.top, r.right, r.bottom};
}

void gdiCanvas::image(const frameRect& rect, const nativePixels& pixels) {
  if (pixels.width <= 0 || pixels.height <= 0 ||
      pixels.bytes.size() < static_cast<std::size_t>(pixels.width) * pixels.height * 4)
    return;
  BITMAPINFO info = topDownBitmap(pixels.width, pixels.height);
  SetStretchBltMode(dc_, HALFTONE);
  // Windows requires the brush origin to be set again after choosing HALFTONE, or the brush
  // pattern can be misaligned.
  SetBrushOrgEx(dc_, 0, 0, nullptr);
  StretchDIBits(dc_, rect.Left, rect.Top, rect.width(), rect.height(), 0, 0, pixels.width,
                pixels.height, pixels.bytes.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void gdiCanvas::icon(const frameRect& rect) {
  // Loads the icon with resource number 1 from the running program. LoadIconW returns a shared
  // handle, so it is not destroyed here.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (icon)
    DrawIconEx(dc_, rect.Left, rect.Top, icon, rect.width(), rect.height(), 0, nullptr, DI_NORMAL);
}

}  // namespace talvek
