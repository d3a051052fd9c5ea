#pragma once

// The build's identity and the maker's settings. The values of the build settings
// (cmake/build_settings.cmake) are compiled into the generated build_info.cpp alone, so
// a build with another version, key or trusted root recompiles that one file and takes
// every other object from the compiler cache.

namespace talvek {

inline constexpr const char* productName = "TALVEK POS";
inline constexpr const char* productCode = "POS";
#ifdef _WIN32
inline constexpr const char* platformCode = "windows-amd64";
#else
inline constexpr const char* platformCode = "linux-amd64";
#endif

extern const char* const version;
extern const char* const releaseIdentity;  // "TALVEK_POS_VERSION=" and the version
extern const char* const userAgent;        // "TALVEK-POS/" and the version

// The maker's settings.
extern const char* const updatePublicKey;
extern const char* const onlinePrimaryURL;
extern const char* const onlineFallbackURL;
extern const char* const supportNumber;
extern const char* const supportName;
extern const char* const whatsappURL;
extern const char* const websiteURL;

// Linux: the program that runs a program as administrator (/usr/bin/pkexec; another
// program with its contract only in test builds).
extern const char* const elevationCommand;

// PEM root certificates trusted besides the system's for the online service; empty in
// release builds.
extern const char* const trustedRootCertificates;

}  // namespace talvek
