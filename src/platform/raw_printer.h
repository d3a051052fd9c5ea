#pragma once

#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// Sends the bytes to the printer unchanged, as one raw print job "TALVEK POS": Windows:
// a winspool job of data type "RAW"; Linux: a CUPS job of the raw format. A job that
// fails after it was started is cancelled.
status rawPrint(std::string_view printer, std::string_view bytes);

// rawPrint without its check for an empty printer name or empty data.
status sendRawJob(std::string_view printer, std::string_view bytes);

inline constexpr std::string_view partialJobMessage =
    "Printer accepted only part of the job; check it before retrying";

}  // namespace talvek::platform
