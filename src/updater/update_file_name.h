#pragma once

#include <string_view>

namespace talvek {

// Whether a name is acceptable as a path inside an update package (a `files` key or an
// archive entry name): 1 to 220 bytes of "/"-separated elements in clean form, none of
// them empty, "." or "..", ending in a full stop or a space, holding a control character,
// a backslash, a colon or one of <>"|?*, or named after a Windows device (CON, PRN, AUX,
// NUL, CLOCK$, COM0-9, LPT0-9, with or without an extension); and the whole name is the
// launcher or lies below _internal/.
bool updateFileName(std::string_view name);

}  // namespace talvek
