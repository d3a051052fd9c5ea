# The build settings: the launcher's version and the maker's values (update key, online
# service addresses, support contact, links) plus extra trusted roots for local test
# services and the elevation command the tests replace. The defaults are development values for the demo and the tests; the
# private half of the development update key is tools/dev-keys/update-signing.key.
# -DTALVEK_RELEASE=ON refuses to configure unless every maker setting was given on the
# command line, no extra roots are trusted and the key is not the development key.
# The values reach the code through base/build_info.h as constants defined in the
# generated source build_info.cpp, the only file a change of settings recompiles.

option(TALVEK_RELEASE "Configure a release build: every maker setting must be given" OFF)

set(TALVEK_DEVELOPMENT_UPDATE_KEY "vIf4NzJzztFQP6PVcAKJfxocDptGxjtmvX6VDPemeM4=")

# name | development default | pattern | description. The patterns keep every value
# free of quotes, backslashes and control characters.
set(talvek_origin_pattern
  "^https://[^]/?#@ \"\\\\[]+$|^https://\\[[0-9A-Fa-f:.]+\\](:[0-9]+)?$")
set(talvek_maker_settings
  TALVEK_UPDATE_PUBLIC_KEY TALVEK_ONLINE_PRIMARY_URL TALVEK_ONLINE_FALLBACK_URL
  TALVEK_SUPPORT_NUMBER TALVEK_SUPPORT_NAME TALVEK_WHATSAPP_URL TALVEK_WEBSITE_URL)

function(talvek_setting name default pattern description)
  set(flag _TALVEK_DEFAULTED_${name})
  if(NOT DEFINED CACHE{${name}})
    set(${name} "${default}" CACHE STRING "${description}")
    set(${flag} ON CACHE INTERNAL "")
  elseif(NOT ("$CACHE{${flag}}" AND "$CACHE{${name}}" STREQUAL "${default}"))
    # Given on the command line (a default kept from an earlier configure is not).
    set(${flag} OFF CACHE INTERNAL "")
  endif()
  if(NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name} must be ${description}; got \"${${name}}\"")
  endif()
endfunction()

# CMake's regular expressions have no {m,n}: "d5" stands for 1 to 5 digits.
set(d5 "[0-9][0-9]?[0-9]?[0-9]?[0-9]?")
talvek_setting(TALVEK_VERSION "6.6.0" "^${d5}\\.${d5}(\\.${d5})?$"
  "the launcher's version: two or three parts of 1 to 5 digits")
talvek_setting(TALVEK_UPDATE_PUBLIC_KEY "${TALVEK_DEVELOPMENT_UPDATE_KEY}"
  "^[A-Za-z0-9+/][A-Za-z0-9+/]*=$"
  "the Ed25519 public key that verifies signed documents, 32 bytes in padded standard Base64")
string(LENGTH "${TALVEK_UPDATE_PUBLIC_KEY}" key_length)
if(NOT key_length EQUAL 44)
  message(FATAL_ERROR "TALVEK_UPDATE_PUBLIC_KEY must be 44 characters of padded standard Base64")
endif()
talvek_setting(TALVEK_ONLINE_PRIMARY_URL "https://127.0.0.1:8443" "${talvek_origin_pattern}"
  "the online service's primary address, an https origin without path")
talvek_setting(TALVEK_ONLINE_FALLBACK_URL "https://127.0.0.1:8444" "${talvek_origin_pattern}"
  "the online service's fallback address, an https origin without path")
talvek_setting(TALVEK_SUPPORT_NUMBER "15555550100"
  "^[0-9][0-9][0-9][0-9]${d5}[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$"
  "the default support number: 5 to 15 digits")
talvek_setting(TALVEK_SUPPORT_NAME "TALVEK Support (development)"
  "^[^ \"\\\\\t\r\n]([^\"\\\\\t\r\n]*[^ \"\\\\\t\r\n])?$"
  "the default support name: 1 to 200 bytes without quotes, backslashes or surrounding spaces")
string(LENGTH "${TALVEK_SUPPORT_NAME}" name_length)
if(name_length GREATER 200)
  message(FATAL_ERROR "TALVEK_SUPPORT_NAME must be 1 to 200 bytes long")
endif()
talvek_setting(TALVEK_WHATSAPP_URL "https://wa.me" "${talvek_origin_pattern}"
  "the WhatsApp click-to-chat address, an https origin without path")
talvek_setting(TALVEK_WEBSITE_URL "https://www.talvek.com/" "^https://[^ \"\\\\]+$"
  "the product's website address (https), opened by the interface's website link")
talvek_setting(TALVEK_ELEVATION_COMMAND "/usr/bin/pkexec" "^/[^ \"\\\\\t\r\n]+$"
  "the absolute path of the program that runs a program as administrator on Linux, with pkexec's arguments and exit statuses")
talvek_setting(TALVEK_TRUSTED_CA_FILE "" "^(/.*)?$"
  "empty or the absolute path of a PEM file of extra trusted root certificates")

if(TALVEK_RELEASE)
  set(defaulted)
  foreach(name IN LISTS talvek_maker_settings)
    if($CACHE{_TALVEK_DEFAULTED_${name}})
      list(APPEND defaulted ${name})
    endif()
  endforeach()
  if(defaulted)
    list(JOIN defaulted ", " defaulted)
    message(FATAL_ERROR "A release build needs the maker's value of every setting; not given: "
      "${defaulted}")
  endif()
  if(NOT TALVEK_TRUSTED_CA_FILE STREQUAL "")
    message(FATAL_ERROR "A release build trusts the system's root certificates only: "
      "TALVEK_TRUSTED_CA_FILE must be empty")
  endif()
  if(NOT TALVEK_ELEVATION_COMMAND STREQUAL "/usr/bin/pkexec")
    message(FATAL_ERROR "A release build asks for administrator approval through polkit: "
      "TALVEK_ELEVATION_COMMAND must be /usr/bin/pkexec")
  endif()
  if(TALVEK_UPDATE_PUBLIC_KEY STREQUAL TALVEK_DEVELOPMENT_UPDATE_KEY)
    message(FATAL_ERROR "A release build cannot use the development update key")
  endif()
endif()

set(TALVEK_TRUSTED_CA_PEM "")
if(TALVEK_TRUSTED_CA_FILE)
  if(NOT EXISTS "${TALVEK_TRUSTED_CA_FILE}")
    message(FATAL_ERROR "TALVEK_TRUSTED_CA_FILE names no file: ${TALVEK_TRUSTED_CA_FILE}")
  endif()
  file(READ "${TALVEK_TRUSTED_CA_FILE}" TALVEK_TRUSTED_CA_PEM)
  if(NOT TALVEK_TRUSTED_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----"
     OR TALVEK_TRUSTED_CA_PEM MATCHES "\\)talvek\"")
    message(FATAL_ERROR "TALVEK_TRUSTED_CA_FILE must hold PEM certificates")
  endif()
  # A new test root at the same path configures the build again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${TALVEK_TRUSTED_CA_FILE}")
endif()

set(TALVEK_BUILD_INFO_SOURCE ${CMAKE_BINARY_DIR}/build_settings/build_info.cpp)
configure_file(${PROJECT_SOURCE_DIR}/src/base/build_info.cpp.in ${TALVEK_BUILD_INFO_SOURCE} @ONLY)
