/*
 * Pins the form geometry, motion offsets and texts to exact numbers, so a changed constant in the
 * layout code shows up here. Most tests build options, run a layout or placement function and
 * compare whole rectangles, with boxOf picking a control by id. The scale test also builds a
 * nativeFormModel, but attaches no view because layout and panels need none. Expected values are
 * in 96-DPI units until a scale is applied, and in pixels after that.
 */
#include <gtest/gtest.h>

#include "native/native_form_model.h"

namespace talvek {
namespace {

// The key doubles as the label, and Choices stays empty, so the layout makes a text control of it.
nativeField textField(std::string key, bool secret = false) {
  return {.Key = key, .Label = key, .Secret = secret};
}

// Returns the first match, so id 0 would find only the first label. ADD_FAILURE is used because
// the fatal gtest assertions need a function returning void; the empty box lets the test run on.
frameRect boxOf(const nativeFormLayout& layout, int id) {
  for (const auto& spec : layout.controls) {
    if (spec.id == id) return spec.box;
  }
  ADD_FAILURE() << "no control " << id;
  return {};
}

TEST(NativeFormLayout, SignInColumnGivesShowPasswordsItsOwnRow) {
  EXPECT_EQ(nativeAuthLayout(0, 2, true, true), (nativeAuthColumn{116, 296, 360, 410, 458}));
  EXPECT_EQ(nativeAuthLayout(0, 2, true, false), nativeAuthLayout(0, 2, true, true));
  // A description of 40 moves the fields to 40 + 121 = 161; one field without a secret adds only
  // 76, giving 237.
  EXPECT_EQ(nativeAuthLayout(40, 1, false, false), (nativeAuthColumn{161, 237, 301, 351, 399}));

  nativeFormOptions options{.submitLabel = "Sign in",
                            .fields = {textField("username"), textField("password", true)},
                            .offerRecovery = true,
                            .asyncSubmit = true};
  auto layout = nativeFormLayoutOf(options, 0);
  EXPECT_EQ(layout.errorTop, 296);
  EXPECT_EQ(layout.height, 458);
  std::vector<std::string> names;
  for (const auto& spec : layout.controls) names.push_back(spec.name);
  // The order matters as well as the set, since controls are created and tabbed through in this
  // order. The empty names are the two labels.
  EXPECT_EQ(names,
            (std::vector<std::string>{"close", "", "username", "", "password", "show-passwords",
                                      "feedback", "submit", "cancel", "recover"}));
  EXPECT_EQ(boxOf(layout, showPasswordsId), (frameRect{256, 268, 396, 292}));
  EXPECT_EQ(boxOf(layout, feedbackLineId), (frameRect{24, 296, 396, 356}));
  // The second row starts at 116 + 76 = 192, and the edit box 31 below it.
  EXPECT_EQ(boxOf(layout, firstFieldId + 1), (frameRect{36, 223, 384, 247}));
  EXPECT_EQ(boxOf(layout, primaryButtonId), (frameRect{24, 360, 396, 402}));
  EXPECT_EQ(boxOf(layout, cancelButtonId), (frameRect{24, 410, 136, 434}));
  EXPECT_EQ(boxOf(layout, recoverButtonId), (frameRect{176, 410, 396, 434}));
}

TEST(NativeFormLayout, PlainFormsByTheirParts) {
  struct testCase {
    const char* name;
    nativeFormOptions options;
    std::int32_t description;
    std::int32_t errorTop, buttonsTop, height;
  };
  // The numbers after the options are the description height, then errorTop, buttonsTop and
  // height. For "secondary", 116 + 76 = 192, plus 44 is 236, plus 116 is 352; without that button
  // the last step would be 98.
  const testCase cases[] = {
      {"no fields", {}, 0, 116, 124, 222},
      {"description", {.fields = {textField("name")}}, 48, 245, 289, 387},
      {"secret", {.fields = {textField("a"), textField("b", true)}}, 0, 268, 312, 410},
      {"secondary",
       {.fields = {textField("a")}, .secondaryLabel = "Discard & close", .secondaryAction = "x"},
       0,
       192,
       236,
       352},
  };
  for (const auto& c : cases) {
    auto layout = nativeFormLayoutOf(c.options, c.description);
    EXPECT_EQ(layout.errorTop, c.errorTop) << c.name;
    EXPECT_EQ(layout.buttonsTop, c.buttonsTop) << c.name;
    EXPECT_EQ(layout.height, c.height) << c.name;
  }

  // "Show passwords" sits right of the last label on a plain form.
  auto secret = nativeFormLayoutOf(cases[2].options, 0);
  EXPECT_EQ(boxOf(secret, showPasswordsId), (frameRect{256, 192, 396, 216}));

  nativeFormOptions both{.fields = {textField("a")},
                         .offerRecovery = true,
                         .secondaryLabel = "Discard & close",
                         .secondaryAction = "discard"};
  auto layout = nativeFormLayoutOf(both, 0);
  // The buttons start at 236, so Cancel and the secondary button share the row at 286, with 16
  // units between them. Recovery then moves down to 336 instead of standing beside Cancel.
  EXPECT_EQ(boxOf(layout, cancelButtonId), (frameRect{24, 286, 202, 328}));
  EXPECT_EQ(boxOf(layout, secondaryButtonId), (frameRect{218, 286, 396, 328}));
  EXPECT_EQ(boxOf(layout, recoverButtonId), (frameRect{176, 336, 396, 360}));

  // A sign-in form never has a secondary button.
  both.asyncSubmit = true;
  // 6 is secondaryButtonId. The label is still set in these options, so asyncSubmit alone removes
  // the button.
  for (const auto& spec : nativeFormLayoutOf(both, 0).controls) EXPECT_NE(spec.id, 6);
}

TEST(NativeFormLayout, ChoiceFieldsStartOnTheirValueOrTheFirstChoice) {
  nativeFormOptions options{
      .fields = {{.Key = "role", .Value = "Admin", .Choices = {"Staff", "Admin"}},
                 {.Key = "shift", .Value = "Night", .Choices = {"Early", "Late"}}}};
  auto layout = nativeFormLayoutOf(options, 0);
  EXPECT_EQ(boxOf(layout, firstFieldId), (frameRect{24, 139, 396, 181}));
  // Index 0 is the close button, then label and control alternate, which puts the two choice
  // controls at 2 and 4.
  EXPECT_EQ(layout.controls[2].kind, nativeControlKind::choice);
  EXPECT_EQ(layout.controls[2].text, "Admin");
  // "Night" is not one of the choices, so the first one stands in.
  EXPECT_EQ(layout.controls[4].text, "Early");
}

TEST(NativeFormLayout, PanelsAndControlsAtEachScale) {
  nativeFormOptions options{.fields = {textField("user"), textField("password", true)}};
  nativeFormModel model(options, 0, lightNativePalette);
  struct testCase {
    double scale;
    frameRect userPanel, passwordControl;
  };
  // At 1.5 the panel top is 139 * 1.5 = 208.5, cut to 208, and the password top is 334.5, cut to
  // 334. Rounding to nearest would fail these rows.
  for (const auto& c : {testCase{1, {24, 139, 396, 181}, {36, 223, 384, 247}},
                        testCase{1.5, {36, 208, 594, 271}, {54, 334, 576, 370}},
                        testCase{2, {48, 278, 792, 362}, {72, 446, 768, 494}}}) {
    model.setScale(c.scale);
    EXPECT_EQ(model.panels().at("user"), c.userPanel) << c.scale;
    EXPECT_EQ(scaledControlBox(boxOf(model.layout(), firstFieldId + 1), c.scale), c.passwordControl)
        << c.scale;
  }
  // Each of position and size is truncated on its own.
  EXPECT_EQ(scaledControlBox({36, 147, 384, 171}, 1.5), (frameRect{54, 220, 576, 256}));
}

TEST(NativeFormLayout, PlacementShrinksToTheWorkAreaAndStaysInside) {
  // 222 units at 2 would need 444 pixels; 381 − 48 leaves 333, so the scale is 1.5.
  auto shrunk = placeNativeForm({100, 50, 900, 650}, {0, 0, 800, 381}, 2, 222);
  // 333 / 222 is exactly 1.5 in binary, so comparing doubles for equality works here.
  EXPECT_EQ(shrunk.scale, 1.5);
  // The form is 630 by 333. Centring gives 185 and 183, and the work area pulls these back to 800
  // - 630 - 8 = 162 and 381 - 333 - 8 = 40.
  EXPECT_EQ(shrunk.rect, (frameRect{162, 40, 792, 373}));

  auto centred = placeNativeForm({100, 100, 1100, 900}, {0, 0, 1600, 1000}, 1, 222);
  EXPECT_EQ(centred.scale, 1);
  EXPECT_EQ(centred.rect, (frameRect{390, 389, 810, 611}));

  auto offLeft = placeNativeForm({-500, -300, 0, 100}, {0, 0, 1600, 1000}, 1, 222);
  // Centring over this owner gives -460 and -211, so both coordinates are raised to the 8-pixel
  // margin.
  EXPECT_EQ(offLeft.rect, (frameRect{8, 8, 428, 230}));

  // Wider than the area: the left edge wins.
  auto wide = placeNativeForm({0, 0, 300, 300}, {0, 0, 400, 1000}, 1, 222);
  // The right limit alone would give 400 - 420 - 8 = -28.
  EXPECT_EQ(wide.rect.Left, 8);
}

TEST(NativeFormMotion, ShakeSwingsThreeTimesAndDiesAway) {
  EXPECT_EQ(nativeAuthErrorOffset(0, 1), 0);
  EXPECT_EQ(nativeAuthErrorOffset(1, 1), 0);
  EXPECT_EQ(nativeAuthErrorOffset(-0.5, 1), 0);
  // The first peak: the sine is 1 and the amplitude 11/12 of 5, so 4.58 rounds to 5. At scale 2
  // the product is 9.17, which is why the next line expects 9 and not 10.
  EXPECT_EQ(nativeAuthErrorOffset(1.0 / 12, 1), 5);
  EXPECT_EQ(nativeAuthErrorOffset(1.0 / 12, 2), 9);
  EXPECT_EQ(nativeAuthErrorOffset(0.25, 1), -4);
  EXPECT_EQ(nativeAuthErrorOffset(0.5, 1), 0);
  EXPECT_EQ(nativeAuthErrorOffset(0.75, 1.5), 2);  // round(1.875)
}

TEST(NativeFormMotion, SlideRisesIntoPlaceAndSinksHalfWayOut) {
  EXPECT_EQ(nativeSlideOffset(0, 8, false), 8);
  // Progress is eased: half the time covers 0.875 of the way, leaving 1 of the 8 pixels.
  EXPECT_EQ(nativeSlideOffset(0.5, 8, false), 1);
  EXPECT_EQ(nativeSlideOffset(1, 8, false), 0);
  EXPECT_EQ(nativeSlideOffset(0, 12, true), 0);
  EXPECT_EQ(nativeSlideOffset(0.5, 8, true), 4);  // 3.5 rounds away from zero
  EXPECT_EQ(nativeSlideOffset(1, 12, true), 6);
  EXPECT_EQ(nativeSlideOffset(0.5, 0, false), 0);
}

TEST(NativeFormText, BusyCaptionsHeadingsAndTheErrorRed) {
  EXPECT_EQ(nativeBusyCaption("Sign in"), "Signing in…");
  EXPECT_EQ(nativeBusyCaption("Create company"), "Creating company…");
  EXPECT_EQ(nativeBusyCaption("Reset and sign in"), "Resetting password…");
  EXPECT_EQ(nativeBusyCaption("Save"), "Checking details…");

  EXPECT_EQ(nativeHeading("TALVEK POS · Sign in"), "Sign in");
  EXPECT_EQ(nativeHeading("TALVEK POS Sign in"), "TALVEK POS Sign in");
  // The prefix text at the end of a title stays.
  EXPECT_EQ(nativeHeading("Staff · TALVEK POS · "), "Staff · TALVEK POS · ");

  EXPECT_EQ(nativeErrorRed(lightNativePalette.background), 0x1C1CB9u);
  EXPECT_EQ(nativeErrorRed(darkNativePalette.background), 0x9CA5FFu);
  EXPECT_EQ(nativeErrorRed(0xFFFF7F), 0x9CA5FFu);  // judged by the red byte alone
  EXPECT_EQ(nativeErrorRed(0x000080), 0x1C1CB9u);
}

}  // namespace
}  // namespace talvek
