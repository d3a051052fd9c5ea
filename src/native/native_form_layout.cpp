/*
 * Computes where a form's controls go in 96-DPI units, then how that form is scaled and placed in
 * pixels. nativeFormLayoutOf stacks the fields downwards and hangs the error line and buttons
 * below them, taking the sign-in column from nativeAuthLayout. placeNativeForm picks the scale and
 * window rectangle, and scaledControlBox applies a scale to one control. The remaining functions
 * give motion offsets, an error colour and caption text. Each result depends on its arguments
 * alone, and nothing here touches a window.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "native/native_form_model.h"
#include "native/native_motion.h"

namespace talvek {
namespace {

frameRect unitBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return {x, y, x + width, y + height};
}

}  // namespace

// Each top builds on the one above: with no description, two fields and a secret, 116 + 152 + 28
// gives 296, then 360, 410 and 458. The last argument is ignored, so a recovery link takes no
// extra height.
nativeAuthColumn nativeAuthLayout(std::int32_t descriptionHeight, std::int32_t fieldCount,
                                  bool hasSecret, bool) {
  std::int32_t fieldsTop = descriptionHeight > 0 ? descriptionHeight + 121 : 116;
  std::int32_t messageTop = fieldsTop + 76 * fieldCount + (hasSecret ? 28 : 0);
  std::int32_t buttonsTop = messageTop + 64;
  return {fieldsTop, messageTop, buttonsTop, buttonsTop + 50, buttonsTop + 98};
}

// Right and bottom come from the scaled size, so they can differ by a pixel from scaling those
// edges directly: top 147 and height 25 at 1.5 give 220 + 37 = 257, while 172 scales to 258.
frameRect scaledControlBox(const frameRect& units, double scale) {
  nativeScale s{scale};
  std::int32_t left = s(units.Left);
  std::int32_t top = s(units.Top);
  return {left, top, left + s(units.width()), top + s(units.height())};
}

nativeFormLayout nativeFormLayoutOf(const nativeFormOptions& options,
                                    std::int32_t descriptionHeight) {
  const auto& fields = options.fields;
  auto n = static_cast<std::int32_t>(fields.size());
  bool hasSecret = std::ranges::any_of(fields, &nativeField::Secret);
  bool signIn = options.asyncSubmit;
  // A sign-in form drops the secondary button even when a label is set.
  bool withSecondary = !signIn && !options.secondaryLabel.empty();

  nativeFormLayout layout;
  if (signIn) {
    // cancelTop is not copied: Cancel is placed at B + 50 below, which must stay equal to the 50
    // in nativeAuthLayout.
    auto column = nativeAuthLayout(descriptionHeight, n, hasSecret, options.offerRecovery);
    layout.fieldsTop = column.fieldsTop;
    layout.errorTop = column.messageTop;
    layout.buttonsTop = column.buttonsTop;
    layout.height = column.height;
  } else {
    layout.fieldsTop = descriptionHeight > 0 ? descriptionHeight + 121 : 116;
    layout.errorTop = layout.fieldsTop + 76 * n;
    // The error row takes 44 units under fields but only 8 without any, so an empty form has its
    // buttons at 124 and is 222 high.
    layout.buttonsTop = layout.errorTop + (n > 0 ? 44 : 8);
    layout.height = layout.buttonsTop + (withSecondary ? 116 : 98);
  }
  std::int32_t T = layout.fieldsTop;
  std::int32_t B = layout.buttonsTop;

  auto& controls = layout.controls;
  controls.push_back(
      {.id = closeButtonId, .name = "close", .box = unitBox(368, 20, 28, 28), .text = "×"});
  for (std::int32_t i = 0; i < n; ++i) {
    const nativeField& field = fields[i];
    std::int32_t row = T + 76 * i;
    // Every label has id 0, so it cannot be looked up by id. Label i sits at index 1 + 2i and its
    // field control right after it.
    controls.push_back({.id = 0,
                        .name = "",
                        .kind = nativeControlKind::label,
                        .box = unitBox(24, row, 372, 20),
                        .text = field.Label,
                        .field = i});
    if (!field.Choices.empty()) {
      // A value that is not among the choices would show something that cannot be picked, so the
      // first choice replaces it.
      bool known = std::ranges::find(field.Choices, field.Value) != field.Choices.end();
      controls.push_back({.id = firstFieldId + i,
                          .name = field.Key,
                          .kind = nativeControlKind::choice,
                          .box = unitBox(24, row + 23, 372, 42),
                          .text = known ? field.Value : field.Choices.front(),
                          .field = i});
    } else {
      // The edit box lies inside the panel that the model computes at row + 23 to row + 65, inset
      // by 12 at the sides. A choice control fills that panel.
      controls.push_back({.id = firstFieldId + i,
                          .name = field.Key,
                          .kind = nativeControlKind::text,
                          .box = unitBox(36, row + 31, 348, 24),
                          .text = field.Value,
                          .field = i,
                          .secret = field.Secret,
                          .readOnly = field.ReadOnly});
    }
  }
  if (hasSecret) {
    // A secret implies n is at least 1, so n - 1 is a real row. With two fields from 116, sign-in
    // uses 268, the 28-unit row reserved for it, and a plain form uses 192.
    std::int32_t top = signIn ? T + 76 * n : T + 76 * (n - 1);
    controls.push_back({.id = showPasswordsId,
                        .name = "show-passwords",
                        .box = unitBox(256, top, 140, 24),
                        .text = "Show passwords"});
  }
  if (signIn) {
    controls.push_back({.id = feedbackLineId,
                        .name = "feedback",
                        .kind = nativeControlKind::feedback,
                        .box = unitBox(24, layout.errorTop, 372, 60),
                        .text = ""});
  }
  controls.push_back({.id = primaryButtonId,
                      .name = "submit",
                      .box = unitBox(24, B, 372, 42),
                      .text = options.submitLabel});
  controls.push_back(
      {.id = cancelButtonId,
       .name = "cancel",
       .box = withSecondary ? unitBox(24, B + 50, 178, 42) : unitBox(24, B + 50, 112, 24),
       .text = "Cancel"});
  if (withSecondary) {
    controls.push_back({.id = secondaryButtonId,
                        .name = "secondary",
                        .box = unitBox(218, B + 50, 178, 42),
                        .text = options.secondaryLabel});
  }
  if (options.offerRecovery) {
    controls.push_back({.id = recoverButtonId,
                        .name = "recover",
                        .box = unitBox(176, withSecondary ? B + 100 : B + 50, 220, 24),
                        .text = "Forgot password?"});
  }
  return layout;
}

nativeFormPlacement placeNativeForm(const frameRect& owner, const frameRect& workArea,
                                    double baseScale, std::int32_t heightUnits) {
  double scale = baseScale;
  double room = workArea.height() - 48.0;
  // Only the height shrinks the scale; the width follows it and may still exceed the work area.
  if (baseScale * heightUnits > room) scale = room / heightUnits;
  auto width = static_cast<std::int32_t>(nativeFormWidth * scale);
  auto height = static_cast<std::int32_t>(heightUnits * scale);
  std::int32_t x = owner.Left + (owner.width() - width) / 2;
  std::int32_t y = owner.Top + (owner.height() - height) / 2;
  // The left and top limits are applied last, so they win when the form is too large for both
  // margins.
  x = std::max(std::min(x, workArea.Right - width - 8), workArea.Left + 8);
  y = std::max(std::min(y, workArea.Bottom - height - 8), workArea.Top + 8);
  return {scale, {x, y, x + width, y + height}};
}

// The sine makes three full swings while the 5-unit amplitude falls linearly to nothing. At p =
// 0.25 and scale 1, 0.75 * 5 * -1 = -3.75 rounds to -4. Outside 0 to 1 the window is at rest.
std::int32_t nativeAuthErrorOffset(double p, double scale) {
  if (p <= 0 || p >= 1) return 0;
  return static_cast<std::int32_t>(
      std::round((1 - p) * 5 * scale * std::sin(6 * std::numbers::pi * p)));
}

// Showing starts a full rise away and ends at 0; hiding starts at 0 and ends half a rise away.
std::int32_t nativeSlideOffset(double p, std::int32_t rise, bool hiding) {
  double e = nativeMotionProgress(p);
  return static_cast<std::int32_t>(hiding ? std::round(0.5 * rise * e)
                                          : std::round((1 - e) * rise));
}

nativeColor nativeErrorRed(nativeColor background) {
  // Tests only the top bit of red, so 128 and above counts as a light background and gets the
  // darker red.
  return (colorRed(background) & 0x80) ? 0x1C1CB9 : 0x9CA5FF;
}

// Labels are matched exactly; a reworded submit label falls through to the general caption.
std::string nativeBusyCaption(std::string_view submitLabel) {
  if (submitLabel == "Sign in") return "Signing in…";
  if (submitLabel == "Create company") return "Creating company…";
  if (submitLabel == "Reset and sign in") return "Resetting password…";
  return "Checking details…";
}

// The result points into the caller's text, which must outlive it. The prefix is removed once, and
// only at the start.
std::string_view nativeHeading(std::string_view title) {
  constexpr std::string_view prefix = "TALVEK POS · ";
  if (title.starts_with(prefix)) title.remove_prefix(prefix.size());
  return title;
}

}  // namespace talvek
