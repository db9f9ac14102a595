#pragma once
// The process-wide defaults of the bundle loaders: the name of the bundle file in the asset folder,
// and the development server a remote loader fetches from when it is given no URL.
//
// The development server's address is a setting (host and port); the program sets it from its
// command line before it makes a loader, and the defaults hold 127.0.0.1:8081 until then.
//
// Threads: main thread, like the loaders.

#include <cstdint>
#include <string>

#include "foundation/string/QxUrl.h"

namespace qx::react {

inline constexpr const char* kDefaultDevServerHost = "127.0.0.1";
inline constexpr int32_t kDefaultDevServerPort = 8081;
// Appended to the bundle's path on the development server.
inline constexpr const char* kDevelopmentQuery = "?platform=ios&dev=false&hot=false&minify=false";
// Relative to the asset folder.
inline constexpr const char* kDefaultLocalBundleName = "jsbundles/index.qorvex.bundle";

// Takes "host[:port]" (a name or a dotted address; the port from 1 to 65535, 8081 when left out)
// as the development server's address. Text of another form changes nothing and answers false.
bool SetDefaultDevServerAddress(const std::string& address);
// "host:port" of the development server.
std::string GetDefaultDevServerAddress();
// "http://host:port".
const CQXUrl& GetDefaultDevServerBase();
// The base followed by "/index.qorvex.bundle" and the development query.
const CQXUrl& GetDefaultRemoteBundleUrl();

}  // namespace qx::react
