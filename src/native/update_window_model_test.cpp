/*
 * Checks the update window's model without a real window: its shared state, footer, closing
 * answers, sizes, timer limit and painted pixels. The tests feed it through progress and then
 * finish, as the work does, and read back copies of the state or paint it into a memory surface.
 * Where the bar may move, times are given as offsets from one fixed start, so a picture does not
 * depend on when the test runs. Places to sample come from the model's own layout, whose numbers
 * one test pins at scale 1.5.
 */
#include "native/update_window_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "native/native_canvas_fixture.h"

namespace talvek {
namespace {

using namespace std::chrono_literals;
using clock = updateWindowModel::clock;

const clock::time_point opened = clock::time_point() + 1000h;

// A window whose work failed at 60 % with the problem.
std::unique_ptr<updateWindowModel> failedModel(std::string problem) {
  // Handed out by pointer because the model holds a mutex and so can be neither copied nor moved.
  auto model = std::make_unique<updateWindowModel>("6.7.0", 1, true, opened);
  model->progress("Replacing files…", 60);
  // Comes after progress: the problem replaces the message, while the 60 stays as the place where
  // the bar stops.
  model->finish(fail(std::move(problem), 32));
  return model;
}

TEST(UpdateWindowModel, ReportsHoldThePercentToZeroThroughAHundred) {
  // The largest 64-bit value shows that the clamp comes before the narrowing: its low 32 bits
  // alone are -1, which would end as 0 instead of 100.
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases{
      {-5, 0},
      {0, 0},
      {42, 42},
      {100, 100},
      {250, 100},
      {std::numeric_limits<std::int64_t>::min(), 0},
      {std::numeric_limits<std::int64_t>::max(), 100}};
  updateWindowModel model("6.7.0", 1, false);
  // What the window shows when it opens before the work's first report.
  EXPECT_EQ(model.state().message, "Preparing the update…");
  EXPECT_EQ(model.state().percent, 0);
  // One model takes the reports in turn, so the percentage may also fall: after 250 has left it at
  // 100, the smallest value brings it back to 0.
  for (const auto& [reported, shown] : cases) {
    model.progress("Copying " + std::to_string(reported), reported);
    EXPECT_EQ(model.state().percent, shown) << reported;
    EXPECT_EQ(model.state().message, "Copying " + std::to_string(reported));
    EXPECT_EQ(updatePercentText(model.state().percent), std::to_string(shown) + "%");
  }
}

TEST(UpdateWindowModel, FooterMessageReactionsAndOutcomeFollowTheWork) {
  struct stage {
    const char* name;
    std::optional<status> outcome;  // none: still working
    std::string footer;
    std::string message;
    bool closes, keyCloses, clickCloses;
  };
  const std::string keepOn = "Please keep your PC on. Your shop records are kept.";
  const std::string recover = "Close this window and reopen POS to recover";
  const std::string previous = "Click to continue with your previous version";
  // While the work runs nothing closes the window. After success the close box and the keys do but
  // a click does not, and after a failure each of the three does.
  const std::vector<stage> stages{
      {"working", std::nullopt, keepOn, "Copying files", false, false, false},
      {"done", status{}, "73%", "Copying files", true, true, false},
      {"recovery", fail("The install root needs recovery."), recover,
       "The install root needs recovery.", true, true, true},
      {"running", fail("The old app is still running."), recover, "The old app is still running.",
       true, true, true},
      {"other", fail("The new version did not start."), previous, "The new version did not start.",
       true, true, true},
      // Only those words in that case ask for recovery.
      {"capitals", fail("Still Running apps."), previous, "Still Running apps.", true, true, true},
  };
  for (const stage& s : stages) {
    // A new model for each stage, since an outcome once set would carry over into the next one.
    updateWindowModel model("6.7.0", 1, false);
    model.progress("Copying files", 73);
    if (s.outcome) model.finish(*s.outcome);
    updateWindowState state = model.state();
    EXPECT_EQ(state.finished, s.outcome.has_value()) << s.name;
    EXPECT_EQ(updateWindowFooter(state), s.footer) << s.name;
    EXPECT_EQ(state.message, s.message) << s.name;
    // No outcome touches the percentage. Success does not lift it to 100 either, which is why the
    // footer of the done stage reads 73%.
    EXPECT_EQ(state.percent, 73) << s.name;
    EXPECT_EQ(model.closeRequested(), s.closes) << s.name;
    EXPECT_EQ(model.enterOrEscape(), s.keyCloses) << s.name;
    EXPECT_EQ(model.clicked(), s.clickCloses) << s.name;
    status outcome = model.outcome();
    // Running work counts as success here, so outcome alone cannot tell running from done; the
    // finished flag does that.
    EXPECT_EQ(outcome.has_value(), !s.outcome || s.outcome->has_value()) << s.name;
    if (s.outcome && !*s.outcome) {
      EXPECT_EQ(outcome.error(), s.outcome->error()) << s.name;
    }
  }
}

TEST(UpdateWindowModel, SizeLayoutAndPlacementAtTheScale) {
  for (const auto& [scale, width, height] :
       {std::tuple{1.0, 490, 270}, std::tuple{1.25, 612, 337}, std::tuple{1.5, 735, 405}}) {
    // Sizes are cut to whole pixels, not rounded: 490 × 1.25 = 612.5 gives 612 and 270 × 1.25 =
    // 337.5 gives 337.
    updateWindowModel model("6.7.0", scale, false);
    EXPECT_EQ(model.width(), width) << scale;
    EXPECT_EQ(model.height(), height) << scale;
    // The casts cut toward zero, so at 1.25 the text height is -16 (from -16.25) and the title's
    // is -26 (from -26.25).
    EXPECT_EQ(model.font(),
              (nativeFontSpec{.height = static_cast<int>(-13 * scale), .weight = 400}));
    EXPECT_EQ(model.titleFont(),
              (nativeFontSpec{.height = static_cast<int>(-21 * scale), .weight = 600}));
  }
  // Copied by value, because the model is a temporary and a reference into it would dangle after
  // this line.
  const updateWindowLayout l = updateWindowModel("6.7.0", 1.5, false).layout();
  // The side margin is 28 × 1.5 = 42, and the right edge is 735 - 42 = 693.
  EXPECT_EQ(l.productLine, (frameRect{42, 30, 693, 66}));
  EXPECT_EQ(l.heading, (frameRect{42, 78, 693, 130}));
  EXPECT_EQ(l.message, (frameRect{42, 144, 693, 217}));
  EXPECT_EQ(l.bar, (frameRect{42, 231, 615, 243}));
  EXPECT_EQ(l.percentage, (frameRect{630, 222, 693, 258}));
  EXPECT_EQ(l.footer, (frameRect{42, 271, 693, 319}));
  // The band runs from the bottom of the message (217) to just above the footer (271), so a tick
  // repaints the bar and the percentage but neither of those texts.
  EXPECT_EQ(l.animationBand, (frameRect{0, 217, 735, 270}));

  EXPECT_EQ(placeUpdateWindow({0, 0, 1600, 1000}, 490, 270), (frameRect{555, 365, 1045, 635}));
  // The offset of the work area counts: 100 + (1280 - 490) / 2 = 495 and 40 + (960 - 270) / 2 =
  // 385.
  EXPECT_EQ(placeUpdateWindow({100, 40, 1380, 1000}, 490, 270), (frameRect{495, 385, 985, 655}));
  // A work area smaller than the window is not clamped: (400 - 490) / 2 = -45, so the window hangs
  // over equally on both sides.
  EXPECT_EQ(placeUpdateWindow({0, 0, 400, 200}, 490, 270), (frameRect{-45, -35, 445, 235}));
}

TEST(UpdateWindowModel, TheAnimationTimerStopsAfterFourPointEightSeconds) {
  updateWindowModel model("6.7.0", 1, true, opened);
  EXPECT_FALSE(model.animationOver(opened));
  // The limit itself still animates; the first millisecond past it is over.
  EXPECT_FALSE(model.animationOver(opened + 4800ms));
  EXPECT_TRUE(model.animationOver(opened + 4801ms));
}

// The window painted into memory, as its views paint it.
struct paintedWindow {
  std::unique_ptr<canvasSurface> surface;
  const updateWindowModel& model;

  // Paints once, here. Later reports to the model do not reach this picture.
  paintedWindow(const updateWindowModel& m, const nativePalette& palette, clock::time_point now)
      : surface(makeCanvasSurface(m.width(), m.height(), 0x00FF00)), model(m) {
    m.paint(surface->canvas(), palette, now);
  }
  // The palette must be the one the window was painted with, as its background is what counts as
  // empty. No value means that the area holds nothing else.
  std::optional<frameRect> ink(const frameRect& area, const nativePalette& palette) {
    return surface->inkBounds(area, palette.background);
  }
  // The pixels of the area, row by row.
  std::vector<nativeColor> pixels(const frameRect& area) {
    std::vector<nativeColor> taken;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
      for (std::int32_t x = area.Left; x < area.Right; ++x) taken.push_back(surface->pixel(x, y));
    return taken;
  }
};

TEST(UpdateWindowModel, PaintsEveryElementInItsPlaceInBothPalettes) {
  for (const auto& [palette, name] :
       {std::pair{lightNativePalette, "light"}, std::pair{darkNativePalette, "dark"}}) {
    updateWindowModel model("6.7.0", 1, true, opened);
    model.progress("Copying the new files into place.", 42);
    paintedWindow shot(model, palette, opened + 1s);
    shot.surface->save(std::string("update-window-working-") + name);
    const updateWindowLayout& l = model.layout();

    // The face covers the whole window; nothing is drawn in the margins.
    EXPECT_EQ(shot.surface->pixel(0, 0), palette.background) << name;
    // The last column and row of a window of 490 × 270.
    EXPECT_EQ(shot.surface->pixel(489, 269), palette.background) << name;
    EXPECT_FALSE(shot.ink({0, 0, 490, 20}, palette)) << name;
    EXPECT_FALSE(shot.ink({0, 213, 490, 270}, palette)) << name;
    // The side margins at scale 1: 28 pixels on the left, and from 490 - 28 = 462 on the right.
    EXPECT_FALSE(shot.ink({0, 0, 28, 270}, palette)) << name;
    EXPECT_FALSE(shot.ink({462, 0, 490, 270}, palette)) << name;

    // Each text inside its own rectangle.
    for (const auto& [area, what] :
         {std::pair{l.productLine, "product"}, std::pair{l.heading, "heading"},
          std::pair{l.message, "message"}, std::pair{l.footer, "footer"}}) {
      auto ink = shot.ink(area, palette);
      // Stops the test when a text is missing, since its bounds are read next and again below the
      // loop.
      ASSERT_TRUE(ink) << name << " " << what;
      // The text is aligned left; the four pixels allow for the blank space a font leaves before
      // its first letter.
      EXPECT_LT(ink->Left, area.Left + 4) << name << " " << what;
    }
    // The heading in the title font is taller than the product line.
    EXPECT_GT(shot.ink(l.heading, palette)->height(), shot.ink(l.productLine, palette)->height());

    // The bar: filled to 42 % in the accent colour, then the track; the orb rides the end
    // of the fill and reaches above the bar.
    std::int32_t fillRight = l.bar.Left + l.bar.width() * 42 / 100;
    // The samples lie in the top row close to the ends, so they also hold the bar to square
    // corners.
    EXPECT_EQ(shot.surface->pixel(l.bar.Left + 1, l.bar.Top), palette.accent) << name;
    EXPECT_EQ(shot.surface->pixel(l.bar.Right - 1, l.bar.Top), palette.line) << name;
    EXPECT_EQ(shot.surface->pixel(l.bar.Right - 1, l.bar.Bottom - 1), palette.line) << name;
    EXPECT_EQ(shot.surface->pixel(l.bar.Right, l.bar.Top), palette.background) << name;
    // The strip between the band's top and the bar. Its ink has to reach both sides of the end of
    // the fill.
    auto orb = shot.ink({l.bar.Left, l.animationBand.Top, l.bar.Right, l.bar.Top}, palette);
    ASSERT_TRUE(orb) << name;
    EXPECT_LE(orb->Left, fillRight);
    EXPECT_GE(orb->Right, fillRight);

    // "42%" against the right edge, in the band beside the bar.
    auto percent = shot.ink(l.percentage, palette);
    ASSERT_TRUE(percent) << name;
    EXPECT_GE(percent->Right, l.percentage.Right - 3) << name;
    // With the check on the right edge this shows that the text is aligned right and fits with
    // room to spare.
    EXPECT_GT(percent->Left, l.percentage.Left) << name;
  }
}

TEST(UpdateWindowModel, FinishedWindowsShowTheirFooterAndAStillBar) {
  const nativePalette& p = lightNativePalette;
  // The footer of a running window serves as the yardstick for the width of the finished one.
  updateWindowModel working("6.7.0", 1, true, opened);
  working.progress("Copying", 100);
  auto workingFooter = paintedWindow(working, p, opened + 1s).ink(working.layout().footer, p);
  ASSERT_TRUE(workingFooter);

  updateWindowModel done("6.7.0", 1, true, opened);
  done.progress("The update is installed.", 100);
  done.finish({});
  paintedWindow doneShot(done, p, opened + 1s);
  doneShot.surface->save("update-window-done-light");
  // Also used for the failed windows below, which have the same scale and so the same layout.
  const updateWindowLayout& l = done.layout();
  // The footer is only "100%"; the bar is full and still.
  auto footer = doneShot.ink(l.footer, p);
  ASSERT_TRUE(footer);
  // Four characters against a sentence of about fifty, so a quarter leaves ample room for
  // differences between fonts.
  EXPECT_LT(footer->width(), workingFooter->width() / 4);
  EXPECT_EQ(doneShot.surface->pixel(l.bar.Right - 1, l.bar.Top), p.accent);
  // The model may move and is only one second old, so it is the outcome that takes the orb away,
  // not the time.
  EXPECT_FALSE(doneShot.ink({l.bar.Left, l.animationBand.Top, l.bar.Right, l.bar.Top}, p));

  for (const auto& [problem, name] :
       {std::pair{"The updated app did not become ready. The previous version was restored.",
                  "failed"},
        std::pair{"The update helper is still running.", "recover"}}) {
    auto failed = failedModel(problem);
    paintedWindow shot(*failed, darkNativePalette, opened + 1s);
    shot.surface->save(std::string("update-window-") + name + "-dark");
    // The problem takes the message's place, wrapped onto a second line when long.
    auto message = shot.ink(l.message, darkNativePalette);
    ASSERT_TRUE(message) << name;
    auto footerInk = shot.ink(l.footer, darkNativePalette);
    ASSERT_TRUE(footerInk) << name;
    // A percentage could not be this wide, so a failed window must be showing one of its
    // sentences.
    EXPECT_GT(footerInk->width(), 200) << name;
    // No orb and no dots once the work has ended, though it stopped at 60 %.
    EXPECT_FALSE(
        shot.ink({l.bar.Left, l.animationBand.Top, l.bar.Right, l.bar.Top}, darkNativePalette))
        << name;
    std::int32_t fillRight = l.bar.Left + l.bar.width() * 60 / 100;
    for (std::int32_t x = l.bar.Left; x < l.bar.Right; ++x) {
      nativeColor expected = x < fillRight ? darkNativePalette.accent : darkNativePalette.line;
      // Stops at the first wrong pixel instead of reporting the rest of the row one by one.
      ASSERT_EQ(shot.surface->pixel(x, (l.bar.Top + l.bar.Bottom) / 2), expected) << name << x;
    }
  }
  // A long problem wraps; the single-line one does not.
  auto twoLines = paintedWindow(*failedModel("The updated app did not become ready. The previous "
                                             "version was restored."),
                                p, opened)
                      .ink(l.message, p);
  // The temporary model and its picture both live until the end of this statement, after ink has
  // returned.
  auto oneLine = paintedWindow(*failedModel("Copy failed."), p, opened).ink(l.message, p);
  ASSERT_TRUE(twoLines && oneLine);
  // A second line roughly doubles the height of the ink; half as much again tells the two apart
  // without relying on exact font sizes.
  EXPECT_GT(twoLines->height(), oneLine->height() * 3 / 2);
}

TEST(UpdateWindowModel, TheBarMovesOnlyWithMotionAndOnlyForFourPointEightSeconds) {
  const nativePalette& p = lightNativePalette;
  // Builds a new model on each call, so two bands can differ only through motion and time.
  auto band = [&](bool moving, clock::duration at) {
    updateWindowModel model("6.7.0", 1, moving, opened);
    model.progress("Copying", 42);
    return paintedWindow(model, p, opened + at).pixels(model.layout().animationBand);
  };
  // Without motion the dots and the orb rest where time 0 puts them.
  EXPECT_EQ(band(false, 1s), band(false, 3s));
  EXPECT_EQ(band(false, 3s), band(true, 0s));
  EXPECT_NE(band(true, 1s), band(true, 1500ms));
  // Both times lie past the limit. The resting picture no longer depends on the time, so a late
  // repaint after the timer has stopped shows the same bar.
  EXPECT_EQ(band(true, 5s), band(true, 60s));
}

}  // namespace
}  // namespace talvek
