/*
 * Checks the popup's model without opening a window: its starting state, its reactions to keys,
 * mouse and wheel, its placement and its painted pixels. The popup helper builds each model with
 * the light palette and sets the width that the constructor leaves at 0. Most expectations are
 * worked out from rows of 34 units inside margins of 6, so a change of those sizes in the model
 * changes the numbers here.
 */
#include "native/native_choice_model.h"

#include <gtest/gtest.h>

#include "native/native_canvas_fixture.h"
#include "native/native_style.h"

namespace talvek {
namespace {

std::vector<std::string> numbered(int count) {
  std::vector<std::string> labels;
  for (int i = 1; i <= count; ++i) labels.push_back("Label " + std::to_string(i));
  return labels;
}

nativeChoiceModel popup(std::vector<std::string> labels, std::string_view current,
                        double scale = 1) {
  nativeChoiceModel model(std::move(labels), current, scale, lightNativePalette,
                          nativeFont(nativeScale{scale}, 14, 400));
  // The constructor sets only the height; without a width the painting test would have an empty
  // surface.
  model.width = static_cast<std::int32_t>(372 * scale);
  return model;
}

TEST(NativeChoiceModel, ShowsUpToEightRowsAndStartsOnTheCurrentLabel) {
  auto three = popup({"Staff", "Sales", "Admin"}, "Admin");
  EXPECT_EQ(three.rows, 3);
  EXPECT_EQ(three.height, 114);
  EXPECT_EQ(three.index, 2);
  EXPECT_EQ(three.first, 0);
  EXPECT_EQ(popup({"Staff", "Sales", "Admin"}, "Admin", 1.5).height, 171);

  auto twelve = popup(numbered(12), "Label 10");
  EXPECT_EQ(twelve.rows, 8);
  // Only 8 of the 12 labels count towards the height: 34 * 8 + 12 = 284.
  EXPECT_EQ(twelve.height, 284);
  EXPECT_EQ(twelve.index, 9);
  EXPECT_EQ(twelve.first, 2);

  // A current text that is not among the labels falls back to the first one.
  EXPECT_EQ(popup({"A", "B"}, "C").index, 0);
  EXPECT_EQ(popup({"A", "B", "A"}, "A").index, 2);  // the last equal one
}

TEST(NativeChoiceModel, MovingKeepsTheHighlightVisible) {
  auto model = popup(numbered(12), "Label 1");
  model.move(11);
  EXPECT_EQ(model.index, 11);
  // Label 11 becomes the last of 8 visible rows: 11 - 8 + 1 = 4.
  EXPECT_EQ(model.first, 4);
  model.move(99);
  EXPECT_EQ(model.index, 11);
  model.move(5);
  // Rows 4 to 11 are visible, so moving to 5 does not scroll.
  EXPECT_EQ(model.first, 4);
  model.move(-3);
  EXPECT_EQ(model.index, 0);
  EXPECT_EQ(model.first, 0);
}

TEST(NativeChoiceModel, KeysNavigateCloseAndFindByFirstLetter) {
  auto model = popup({"Staff", "Sales", "Admin", "7 days"}, "Staff");
  model.key('S');
  EXPECT_EQ(model.chosen(), "Sales");
  model.key('S');
  EXPECT_EQ(model.chosen(), "Staff");  // searching starts after the highlight and wraps
  model.key('A');
  EXPECT_EQ(model.chosen(), "Admin");
  // A letter without a match asks for no repaint and leaves the highlight where it was.
  EXPECT_FALSE(model.key('X'));
  EXPECT_EQ(model.chosen(), "Admin");
  model.key('7');
  EXPECT_EQ(model.chosen(), "7 days");
  model.key(keyHome);
  EXPECT_EQ(model.index, 0);
  model.key(keyEnd);
  EXPECT_EQ(model.index, 3);
  model.key(keyUp);
  model.key(keyUp);
  // Two steps up from the last index, 3.
  EXPECT_EQ(model.index, 1);
  model.key(keyDown);
  EXPECT_EQ(model.index, 2);
  EXPECT_FALSE(model.done);

  for (int code : {keyTab, keyEscape}) {
    auto closed = popup({"A", "B"}, "A");
    closed.key(code);
    EXPECT_TRUE(closed.done);
    EXPECT_FALSE(closed.accepted);
  }
  for (int code : {keyReturn, keySpace}) {
    auto chosen = popup({"A", "B"}, "B");
    chosen.key(code);
    EXPECT_TRUE(chosen.done);
    EXPECT_TRUE(chosen.accepted);
    EXPECT_EQ(chosen.chosen(), "B");
  }
}

TEST(NativeChoiceModel, MouseRowsAndWheel) {
  auto model = popup(numbered(12), "Label 10", 1.5);  // first = 2
  EXPECT_FALSE(model.mouse(7, false));                // 4 units: the top margin
  EXPECT_TRUE(model.mouse(60, false));                // 40 units: row 1
  EXPECT_EQ(model.index, 3);
  // 62 / 1.5 truncates to 41 units, still row 1, so nothing has to be repainted.
  EXPECT_FALSE(model.mouse(62, false));  // the same row again
  // 333 units would be row 9 of 8, so even a press there neither chooses nor closes.
  EXPECT_FALSE(model.mouse(500, true));  // below the last row
  EXPECT_FALSE(model.done);

  model.wheel(-120);
  EXPECT_EQ(model.index, 4);
  model.wheel(120);
  model.wheel(120);
  // One notch down took the highlight from 3 to 4, and two up bring it to 2, which is still the
  // first visible label.
  EXPECT_EQ(model.index, 2);
  EXPECT_FALSE(model.done);

  // Row 0 is label index 2 because the list is still scrolled by 2. That label is already
  // highlighted, so this also covers a press that accepts without moving.
  model.mouse(9, true);  // 6 units: row 0
  EXPECT_TRUE(model.done);
  EXPECT_TRUE(model.accepted);
  EXPECT_EQ(model.chosen(), "Label 3");
}

TEST(NativeChoiceModel, OpensUnderTheFieldOrAboveItNearTheBottom) {
  frameRect work{0, 0, 1600, 1000};
  // Under the field: 242 + 5 = 247, and 247 + 114 = 361.
  EXPECT_EQ(placeNativeChoice({100, 200, 472, 242}, work, 3, 1), (frameRect{100, 247, 472, 361}));
  EXPECT_EQ(placeNativeChoice({100, 900, 472, 942}, work, 3, 1), (frameRect{100, 781, 472, 895}));
  // The right edge has to stay 8 pixels inside the work area: 1600 - 372 - 8 = 1220.
  EXPECT_EQ(placeNativeChoice({1400, 200, 1772, 242}, work, 3, 1).Left, 1220);
  // At scale 2 the gap is 10 and eight rows take 568 pixels, so the popup runs from 62 to 630; its
  // left edge is moved from -50 to 8.
  EXPECT_EQ(placeNativeChoice({-50, 10, 322, 52}, work, 12, 2), (frameRect{8, 62, 380, 630}));
}

TEST(NativeChoiceModel, PaintsTheHighlightedRow) {
  auto model = popup({"Staff", "Sales", "Admin"}, "Sales");
  auto surface = makeCanvasSurface(model.width, model.height, 0x00FF00);
  model.paint(surface->canvas());
  surface->save("choice-popup");
  const nativePalette& p = lightNativePalette;
  // Row 1 runs from 40 to 74, so y 57 is its middle, away from the rounded corners of both the row
  // and the popup.
  EXPECT_EQ(surface->pixel(0, 57), p.line);          // the popup's border
  EXPECT_EQ(surface->pixel(200, 20), p.background);  // row 0, right of its text
  EXPECT_EQ(surface->pixel(200, 57), p.field);       // row 1, highlighted
  // Between the row's left edge at 6 and its text at 16.
  EXPECT_EQ(surface->pixel(8, 57), p.field);
  EXPECT_TRUE(surface->inkBounds({16, 40, 120, 74}, p.field));  // its label
  // The margin between the border and the row keeps the popup's background.
  EXPECT_EQ(surface->pixel(3, 57), p.background);
}

}  // namespace
}  // namespace talvek
