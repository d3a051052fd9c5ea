#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/json_record.h"
#include "native/native_palette.h"

namespace talvek {

// The process's appearance, used only on the thread that runs the native windows.
struct nativeAppearanceState {
  bool darkAppearance = false;                 // which default palette applies
  std::optional<nativePalette> customPalette;  // a complete palette from the interface
  bool themeSaved = false;                     // update-appearance.json was written once
};

nativeAppearanceState& nativeAppearance();

// The custom palette when there is one, else the default of the appearance.
nativePalette currentNativePalette();

// Takes the appearance the interface sent (a decoded object with "theme" and
// "colors"; null when there is none): "dark" selects the dark look, anything else the
// light one, and a complete, valid "colors" object replaces the default palette. The
// choice is remembered on disk the first time and whenever it changes.
void applyNativeAppearance(const jsonValue& message, std::string_view updateCacheBinding);

// The folder of update-appearance.json: two levels above the bound update cache when
// there is a binding (the process's --update-cache, as given; empty for none), else
// "TALVEK POS" in the per-user cache folder.
result<std::filesystem::path> updateAppearanceDirectory(std::string_view updateCacheBinding);

// The remembered choice; false whenever it cannot be read.
bool readUpdateTheme(std::string_view updateCacheBinding);

// Remembers the choice; failures are ignored.
void saveUpdateTheme(bool dark, std::string_view updateCacheBinding);

}  // namespace talvek
