/*
 * Draws the form's own surface and its buttons onto a canvas, using the model's layout, palette
 * and state without changing them. paintContent lays down the background, the headings and the
 * field panels, while drawButton paints one control at a time, including the choice fields that
 * sit on those panels. Fixed positions are in unscaled form units and go through nativeScale; the
 * panels and the button rectangles are already in device pixels.
 */
#include "native/native_form_model.h"

namespace talvek {

void nativeFormModel::paintContent(nativeCanvas& canvas, int focused) const {
  nativeScale s{scale_};
  auto box = [&](std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return frameRect{s(left), s(top), s(right), s(bottom)};
  };
  const nativePalette& p = palette_;
  frameRect whole = box(0, 0, nativeFormWidth, layout_.height);
  nativeFill(canvas, whole, p.background);
  nativeBox(canvas, whole, p.background, p.line, s(22));
  canvas.icon(box(24, 22, 52, 50));
  nativeDrawText(canvas, boldFont(), "TALVEK POS", box(62, 24, 302, 48), p.text,
                 textSingleLine | textVCenter);
  nativeDrawText(canvas, titleFont(), nativeHeading(options_.title), box(24, 65, 396, 99), p.text,
                 textSingleLine | textVCenter);
  if (!options_.description.empty()) {
    nativeDrawText(canvas, font(), options_.description,
                   box(24, 105, 396, 105 + descriptionHeight_), p.muted, textWordBreak);
  }
  // Focus wins over the error mark, so a marked field shows red once the focus is elsewhere. Each
  // field needs an entry in panels_, since at throws for an unknown key.
  for (std::size_t i = 0; i < options_.fields.size(); ++i) {
    const nativeField& field = options_.fields[i];
    nativeColor border = p.line;
    if (focused == firstFieldId + static_cast<int>(i)) {
      border = p.accent;
    } else if (field.Key == invalidField) {
      border = nativeErrorRed(p.background);
    }
    nativeBox(canvas, panels_.at(field.Key), p.field, border, s(14));
  }
  // Forms with a feedback line show the problem in that control, so painting it here as well would
  // give it twice.
  if (!hasFeedback() && !problem.empty()) {
    nativeDrawText(canvas, font(), problem, box(24, layout_.errorTop, 396, layout_.errorTop + 40),
                   p.accentText, textWordBreak);
  }
}

void nativeFormModel::drawButton(nativeCanvas& canvas, int id, const frameRect& rect,
                                 std::string_view caption, const nativeButtonState& state) const {
  nativeScale s{scale_};
  const nativePalette& p = palette_;
  nativeFill(canvas, rect, p.background);
  bool choice = fieldOf(id).has_value();
  // Without a role the face and border match the background, so the button reads as a link. The
  // cancel button gets a visible box when a secondary action stands beside it.
  nativeColor face = p.background;
  nativeColor border = p.background;
  nativeColor text = p.muted;
  if (id == primaryButtonId) {
    face = border = p.accent;
    text = 0xFFFFFF;
  } else if (id == secondaryButtonId ||
             (id == cancelButtonId && !options_.secondaryAction.empty())) {
    face = p.field;
    border = p.line;
    text = id == secondaryButtonId && options_.secondaryAction == "discard" ? p.accent : p.text;
  } else if (choice) {
    face = p.field;
    border = state.focused ? p.accent : p.line;
    text = p.text;
  }
  // Comes after the roles so that it overrides all of their colours; the pressed border comes
  // later still and wins over both.
  if (state.disabled) {
    face = p.field;
    border = p.line;
    text = p.muted;
  }
  if (state.pressed) border = p.muted;
  nativeBox(canvas, rect, face, border, s(14));
  // The ring is drawn before the caption, which it would otherwise cover with its face colour. It
  // is white on the primary button because the accent would vanish on an accent face. Choice
  // fields show focus in their border instead.
  if (state.focused && id < firstFieldId) {
    frameRect ring{rect.Left + 4, rect.Top + 4, rect.Right - 4, rect.Bottom - 4};
    nativeBox(canvas, ring, face, id == primaryButtonId ? 0xFFFFFF : p.accent, s(10));
  }
  if (!choice) {
    nativeDrawText(canvas, boldFont(), buttonCaption(id, caption), rect, text,
                   textCenter | textVCenter | textSingleLine);
    return;
  }
  // Leaves 30 units on the right for the arrow, so a long choice ends in an ellipsis before
  // reaching it. At scale 1 a 372 wide button has its label from 12 to 342.
  frameRect label{rect.Left + s(12), rect.Top, rect.Right - s(30), rect.Bottom};
  nativeDrawText(canvas, font(), caption, label, text,
                 textVCenter | textSingleLine | textEndEllipsis);
  frameRect arrow{rect.Right - s(30), rect.Top, rect.Right, rect.Bottom};
  nativeDrawText(canvas, font(), "▾", arrow, p.muted, textCenter | textVCenter | textSingleLine);
}

}  // namespace talvek
