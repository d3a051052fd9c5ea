# Libraries shared by several subsystems. Linux takes them from pkg-config,
# Windows from the static mingw packages under /usr/<triplet>.
# nlohmann::json is header-only; the cross builds must not see the rest of
# /usr/include, so they get a folder holding only a link to its headers.
add_library(talvek_json INTERFACE)
if(WIN32)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
  target_include_directories(talvek_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(talvek_json INTERFACE nlohmann_json::nlohmann_json)
endif()

if(WIN32)
  
  find_library(GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
  find_library(GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
  find_library(ZLIB_LIB NAMES libz.a REQUIRED)
  add_library(talvek_gcrypt INTERFACE)
  target_link_libraries(talvek_gcrypt INTERFACE ${GCRYPT_LIB} ${GPG_ERROR_LIB} ws2_32)
  add_library(talvek_zlib INTERFACE)
  target_link_libraries(talvek_zlib INTERFACE ${ZLIB_LIB})
  add_library(talvek_png INTERFACE)
  target_link_libraries(talvek_png INTERFACE windowscodecs ole32 uuid)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  add_library(talvek_gcrypt INTERFACE)
  target_link_libraries(talvek_gcrypt INTERFACE PkgConfig::GCRYPT)
  add_library(talvek_zlib INTERFACE)
  target_link_libraries(talvek_zlib INTERFACE PkgConfig::ZLIB)
  add_library(talvek_png INTERFACE)
  target_link_libraries(talvek_png INTERFACE PkgConfig::SPNG)
endif()

# The window system: GTK 3 on Linux; user32 and gdi32 are linked by default on Windows.
add_library(talvek_gui INTERFACE)
if(NOT WIN32)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  target_link_libraries(talvek_gui INTERFACE PkgConfig::GTK)
endif()

# Printing: CUPS on Linux (Cairo comes with GTK); winspool and gdi32 are loaded at run
# time on Windows. HTTPS and URL parsing: libcurl on Linux; WinHTTP, crypt32 and shlwapi
# are loaded at run time on Windows. On Linux, CUPS and libcurl are loaded at run time
# too (platform/system_library_linux.h), through GModule: only their headers are
# compiled against. Tests that call them themselves link them (*_direct).
add_library(talvek_printing INTERFACE)
add_library(talvek_http INTERFACE)
add_library(talvek_printing_direct INTERFACE)
add_library(talvek_http_direct INTERFACE)
if(NOT WIN32)
  find_package(Cups REQUIRED)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(GMODULE REQUIRED IMPORTED_TARGET gmodule-no-export-2.0)
  target_include_directories(talvek_printing SYSTEM INTERFACE ${CUPS_INCLUDE_DIRS})
  target_link_libraries(talvek_printing INTERFACE PkgConfig::GMODULE)
  target_include_directories(talvek_http SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
  target_link_libraries(talvek_http INTERFACE PkgConfig::GMODULE)
  target_link_libraries(talvek_printing_direct INTERFACE Cups::Cups)
  target_link_libraries(talvek_http_direct INTERFACE PkgConfig::CURL)
endif()
