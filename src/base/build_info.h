#pragma once

namespace talvek {

inline constexpr const char* productName = "TALVEK POS";
inline constexpr const char* version = "6.6.0";
inline constexpr const char* productCode = "POS";
inline constexpr const char* releaseIdentity = "TALVEK_POS_VERSION=6.6.0";
inline constexpr const char* userAgent = "TALVEK-POS/6.6.0";
#ifdef _WIN32
inline constexpr const char* platformCode = "windows-amd64";
#else
inline constexpr const char* platformCode = "linux-amd64";
#endif

}  // namespace talvek
