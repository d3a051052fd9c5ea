#pragma once

// The close prompt's cases and the message form's checks, alike over the real forms of both systems
// (header only, for the tests).

#include <gtest/gtest.h>

#include "app_window/app_close.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"

namespace talvek {

struct closePromptCase {
  const char* name;  // the answer given: "keep", "discard", "cancel" or "closed"
  bool close;
  const char* choice;
};

inline constexpr closePromptCase closePromptCases[] = {
    {"keep", true, "keep"},
    {"discard", true, "discard"},
    {"cancel", false, ""},
    {"closed", false, ""},  // the form's own Escape
};

// What the test saw while the prompt was on screen.
struct closePromptSeen {
  nativeFormOptions shown;
  bool promptOpen = false;
  bool second = true;  // a second confirmAppClose called meanwhile
};

inline void expectClosePrompt(const closePromptCase& c, bool close, const closePromptSeen& seen) {
  EXPECT_EQ(close, c.close);
  EXPECT_EQ(appClose().closeChoice, c.choice);
  EXPECT_FALSE(appClose().closePromptOpen);
  EXPECT_TRUE(seen.promptOpen);
  EXPECT_FALSE(seen.second);
  EXPECT_EQ(seen.shown.title, "Close TALVEK POS?");
  EXPECT_EQ(seen.shown.description,
            "Keep unfinished receipts for next time, or discard them before closing.");
  EXPECT_EQ(seen.shown.submitLabel, "Keep receipts & close");
  EXPECT_EQ(seen.shown.secondaryLabel, "Discard & close");
  EXPECT_TRUE(seen.shown.fields.empty());
}

// A one-button message form as it was shown, and that it has closed.
inline void expectMessageForm(const nativeFormOptions& shown, const char* title, const char* text,
                              const char* button) {
  EXPECT_EQ(shown.title, title);
  EXPECT_EQ(shown.description, text);
  EXPECT_EQ(shown.submitLabel, button);
  EXPECT_TRUE(shown.fields.empty());
  EXPECT_TRUE(shown.secondaryLabel.empty());
  EXPECT_TRUE(nativeDialogs().empty());
}

}  // namespace talvek
