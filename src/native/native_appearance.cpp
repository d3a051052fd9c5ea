/*
 * Turns the appearance the interface sends into process-wide state, and keeps the dark or light
 * choice in a small JSON file. applyNativeAppearance updates the shared state, from which
 * currentNativePalette picks the colours to draw with. Custom colours live in memory only; the
 * file holds just the dark flag. Reading and writing find the folder through
 * updateAppearanceDirectory, so both must be given the same binding to meet at the same file.
 */
#include "native/native_appearance.h"

#include <array>
#include <string_view>

#include "base/path_clean.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

constexpr std::string_view appearanceFile = "update-appearance.json";

// The palette of a complete "colors" object, every member a valid colour text.
std::optional<nativePalette> paletteFrom(const jsonValue& colors, nativePalette palette) {
  // Kept as raw JSON so that the loop below can reject a number or null; a member that is absent
  // fails there at the latest.
  std::array<jsonValue, 7> texts;
  if (!readJSONRecord(colors, {{"background", texts[0]},
                               {"field", texts[1]},
                               {"text", texts[2]},
                               {"muted", texts[3]},
                               {"line", texts[4]},
                               {"accent", texts[5]},
                               {"accentText", texts[6]}}))
    return std::nullopt;
  // Paired with texts by index, so both lists must keep the same order.
  std::array<nativeColor*, 7> fields = {&palette.background, &palette.field, &palette.text,
                                        &palette.muted,      &palette.line,  &palette.accent,
                                        &palette.accentText};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].is_string()) return std::nullopt;
    auto colour = parseNativeColor(texts[i].get_ref<const std::string&>());
    // palette is a by-value copy, so colours stored before a bad one are discarded with it.
    if (!colour) return std::nullopt;
    *fields[i] = *colour;
  }
  return palette;
}

}  // namespace

nativeAppearanceState& nativeAppearance() {
  static nativeAppearanceState state;
  return state;
}

nativePalette currentNativePalette() {
  const auto& state = nativeAppearance();
  if (state.customPalette) return *state.customPalette;
  return state.darkAppearance ? darkNativePalette : lightNativePalette;
}

void applyNativeAppearance(const jsonValue& message, std::string_view updateCacheBinding) {
  jsonValue theme;
  jsonValue colors;
  if (message.is_object()) (void)readJSONRecord(message, {{"theme", theme}, {"colors", colors}});
  bool dark = theme.is_string() && theme.get_ref<const std::string&>() == "dark";

  auto& state = nativeAppearance();
  // darkAppearance starts as false, so without themeSaved a first light message would look
  // unchanged and leave no file.
  if (!state.themeSaved || dark != state.darkAppearance) {
    saveUpdateTheme(dark, updateCacheBinding);
    state.themeSaved = true;
  }
  state.darkAppearance = dark;
  state.customPalette.reset();
  if (colors.is_object())
    state.customPalette = paletteFrom(colors, dark ? darkNativePalette : lightNativePalette);
}

result<std::filesystem::path> updateAppearanceDirectory(std::string_view updateCacheBinding) {
  if (!updateCacheBinding.empty()) {
    std::error_code failed;
    auto absolute = std::filesystem::absolute(platform::pathFromUTF8(updateCacheBinding), failed);
    if (failed) return fail(failed.message(), failed.value());
    // Cleaned first because parent_path only cuts the last component off the text, and a leftover
    // ".." would count as a level.
    auto cache = platform::pathFromUTF8(cleanPath(platform::utf8FromPath(absolute)));
    return cache.parent_path().parent_path();
  }
  auto cache = platform::cacheFolder();
  if (!cache) return cache;
  return *cache / "TALVEK POS";
}

bool readUpdateTheme(std::string_view updateCacheBinding) {
  auto folder = updateAppearanceDirectory(updateCacheBinding);
  if (!folder) return false;
  bool dark = false;
  if (!readUpdateJSON(*folder / appearanceFile, {{"dark", dark}})) return false;
  return dark;
}

void saveUpdateTheme(bool dark, std::string_view updateCacheBinding) {
  auto folder = updateAppearanceDirectory(updateCacheBinding);
  // The order matters: the folder has to exist before it is checked, and *folder may only be read
  // once folder holds a path.
  if (!folder || !platform::createPrivateFolder(*folder) || !updateSafeDirectory(*folder)) return;
  (void)writeUpdateJSON(*folder / appearanceFile, {{"dark", dark}});
}

}  // namespace talvek
