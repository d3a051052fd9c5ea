#pragma once

#include <string_view>

#include "base/error.h"
#include "engine/python_runtime.h"

namespace talvek {

// The PyInitConfig functions for a CPython 3.11 runtime, which lacks them, built on its
// PyPreConfig/PyConfig interface; the other runtime functions are the library's own.
// Options: the integer options isolated, use_environment, site_import, write_bytecode,
// buffered_stdio, utf8_mode, parse_argv, install_signal_handlers and
// module_search_paths_set (values that fit an int), the text program_name and the text
// list module_search_paths; any other name, kind or value is refused with -1 as the real
// functions do. Texts are UTF-8 and decoded after the pre-initialisation, in UTF-8 mode
// when utf8_mode is 1. An error names the first 3.11 function the library lacks.
result<pythonRuntime> initConfigCompatibility(const symbolLookup& lookup, std::string_view library);

}  // namespace talvek
