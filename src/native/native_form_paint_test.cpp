/*
 * Paints forms and buttons onto an off-screen surface and checks single pixels and areas of ink,
 * then checks the text of the status record and its file. The model is set up directly, without a
 * view, because painting and the record read nothing but the model and their arguments. Surfaces
 * start out green, a colour outside the expected ones, so a spot that was not painted fails its
 * check. Some surfaces are also saved as images for a person to look at.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "native/native_canvas_fixture.h"
#include "native/native_form_model.h"
#include "native/native_form_view_fake.h"

namespace talvek {
namespace {

nativeFormOptions signInOptions() {
  return {.title = "TALVEK POS · Sign in",
          .submitLabel = "Sign in",
          .fields = {{.Key = "username", .Label = "Employee", .Value = "Ann", .Choices = {"Ann"}},
                     {.Key = "password", .Label = "Password", .Secret = true}},
          .offerRecovery = true,
          .asyncSubmit = true};
}

TEST(NativeFormPaint, FieldPanelsShowFocusAndTheMarkedField) {
  for (const auto& [palette, name] :
       {std::pair{lightNativePalette, "light"}, std::pair{darkNativePalette, "dark"}}) {
    nativeFormModel model(signInOptions(), 0, palette);
    model.setScale(1.5);
    model.invalidField = "password";
    // The form is 420 units wide, so 630 pixels at scale 1.5. The model's height is in unscaled
    // units too and is multiplied by 3/2 to match.
    auto surface = makeCanvasSurface(630, model.height() * 3 / 2, 0x00FF00);
    model.paintContent(surface->canvas(), firstFieldId);
    surface->save(std::string("form-content-") + name);

    const frameRect user = model.panels().at("username");
    const frameRect password = model.panels().at("password");
    // The samples are taken at the middle of the panel's width, away from its corners. The top row
    // shows the border, and five pixels further down is the face.
    std::int32_t middle = (user.Left + user.Right) / 2;
    EXPECT_EQ(surface->pixel(middle, user.Top), palette.accent) << name;  // focused
    EXPECT_EQ(surface->pixel(middle, user.Top + 5), palette.field) << name;
    EXPECT_EQ(surface->pixel(middle, password.Top), nativeErrorRed(palette.background)) << name;
    // Bottom is exclusive, so the panel's last row is one above it.
    EXPECT_EQ(surface->pixel(middle, password.Bottom - 1), nativeErrorRed(palette.background));
    EXPECT_EQ(surface->pixel(10, 300), palette.background) << name;
    EXPECT_EQ(surface->pixel(315, 0), palette.line) << name;  // the form's border
    // The heading without the product prefix: "Sign in" is short.
    auto heading = surface->inkBounds({36, 97, 594, 148}, palette.background);
    ASSERT_TRUE(heading);
    EXPECT_LT(heading->Right, 36 + 150);
    // The description is absent; the product line is drawn.
    EXPECT_TRUE(surface->inkBounds({93, 36, 453, 72}, palette.background));
  }
}

TEST(NativeFormPaint, PlainFormsDrawTheirProblemUnderTheFields) {
  nativeFormModel model({.fields = {{.Key = "name", .Label = "Name"}}}, 0, lightNativePalette);
  // At the default scale of 1 the layout's units are pixels, so errorTop can be used directly on
  // the surface.
  auto area = frameRect{24, model.errorTop(), 396, model.errorTop() + 40};
  auto surface = makeCanvasSurface(420, model.height(), 0x00FF00);
  model.paintContent(surface->canvas(), 0);
  // Painting once without a problem shows that the strip is empty, so the ink found after the
  // second paint must be the message.
  EXPECT_FALSE(surface->inkBounds(area, lightNativePalette.background));
  model.problem = "Enter a name.";
  model.paintContent(surface->canvas(), 0);
  auto ink = surface->inkBounds(area, lightNativePalette.background);
  ASSERT_TRUE(ink);
  // All the ink lies in the upper 20 pixels of the 40 high strip, so the short message starts at
  // the top and does not wrap.
  EXPECT_EQ(ink->Top >= area.Top && ink->Bottom <= area.Top + 20, true);
  EXPECT_EQ(surface->pixel(400, 10), lightNativePalette.background);
}

TEST(NativeFormPaint, ButtonsByRole) {
  const nativePalette& p = lightNativePalette;
  nativeFormModel model({.fields = {{.Key = "role", .Choices = {"Staff"}}},
                         .secondaryLabel = "Discard & close",
                         .secondaryAction = "discard"},
                        0, p);
  // All the buttons are drawn over each other on this one surface; drawButton fills its rectangle
  // first, so nothing of the previous one remains.
  auto surface = makeCanvasSurface(372, 42, 0x00FF00);
  frameRect rect{0, 0, 372, 42};

  model.drawButton(surface->canvas(), primaryButtonId, rect, "Save", {.focused = true});
  // Going down the middle column: row 0 is the border, row 2 the face between border and ring, and
  // row 4 the ring. The ring's bottom edge is 42 - 4 = 38, exclusive, so its last row is 37. The
  // point (10, 21) is plain face, left of the centred caption.
  EXPECT_EQ(surface->pixel(186, 0), p.accent);
  EXPECT_EQ(surface->pixel(186, 2), p.accent);
  EXPECT_EQ(surface->pixel(186, 4), 0xFFFFFFu);  // the focus ring
  EXPECT_EQ(surface->pixel(186, 37), 0xFFFFFFu);
  EXPECT_EQ(surface->pixel(10, 21), p.accent);

  model.drawButton(surface->canvas(), primaryButtonId, rect, "Save", {.disabled = true});
  EXPECT_EQ(surface->pixel(186, 0), p.line);
  EXPECT_EQ(surface->pixel(10, 21), p.field);

  model.drawButton(surface->canvas(), cancelButtonId, rect, "Cancel", {});
  EXPECT_EQ(surface->pixel(186, 0), p.line);  // a real button beside a secondary one
  EXPECT_EQ(surface->pixel(10, 21), p.field);

  model.drawButton(surface->canvas(), recoverButtonId, rect, "Forgot password?", {.focused = true});
  EXPECT_EQ(surface->pixel(186, 0), p.background);  // reads as a link
  EXPECT_EQ(surface->pixel(186, 4), p.accent);      // until focused

  model.drawButton(surface->canvas(), firstFieldId, rect, "Staff", {.focused = true});
  surface->save("form-choice-button");
  EXPECT_EQ(surface->pixel(186, 0), p.accent);
  EXPECT_EQ(surface->pixel(186, 4), p.field);                   // no inner ring on fields
  EXPECT_TRUE(surface->inkBounds({12, 0, 100, 42}, p.field));   // the label
  EXPECT_TRUE(surface->inkBounds({342, 0, 372, 42}, p.field));  // the arrow
  // The short label is aligned left and the arrow sits in the last 30 pixels, so the stretch
  // between them must stay empty.
  EXPECT_FALSE(surface->inkBounds({120, 6, 330, 36}, p.field));
}

TEST(NativeFormStatus, RecordListsTheFormInAlphabeticalOrder) {
  nativeFormModel model(signInOptions(), 0, lightNativePalette);
  // Shows which values follow the scale: the panels run from 24 * 1.5 = 36 to 396 * 1.5 = 594,
  // while error_top stays in unscaled units.
  model.setScale(1.5);
  nativeUIStatusInput input{.model = &model,
                            .controls = {{"submit", 7}, {"cancel", 8}},
                            .owner = 5,
                            .parentVisible = true,
                            .popup = 6};
  // Compared as text rather than as parsed JSON, so the order of the members and the unescaped "·"
  // in the title are checked as well.
  EXPECT_EQ(nativeUIStatusJSON(input),
            R"({"background":16777215,"controls":{"cancel":8,"submit":7},"created_controls":2,)"
            R"("error_top":296,"field_keys":["username","password"],"fields":2,"native":true,)"
            R"("owner":5,"panels":{"password":{"Left":36,"Top":322,"Right":594,"Bottom":385},)"
            R"("username":{"Left":36,"Top":208,"Right":594,"Bottom":271}},"parent_visible":true,)"
            R"("popup":6,"scale":1.5,"title":"TALVEK POS · Sign in",)"
            R"("visual_interaction_tested":false,"window_class":"TALVEKNativeAccountWindow"})");

  auto path = canvasOutputFolder() / "native-ui-status.json";
  // Removes the file an earlier run may have left, or the check that nothing was written could
  // fail for the wrong reason.
  std::filesystem::remove(path);
  writeNativeUIStatus({}, input);  // no path: nothing written
  EXPECT_FALSE(std::filesystem::exists(path));
  writeNativeUIStatus(path, input);
  std::ifstream written(path);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, nativeUIStatusJSON(input));
}

}  // namespace
}  // namespace talvek
