#pragma once

// The servers of the HTTP client tests (header only, so it is not part of the library):
// nginx serving a folder and the scripted fault server, started and stopped around the
// test run by test_tools/http_test_services.py as a ctest fixture, which describes them
// in the file that TALVEK_HTTP_TEST_SERVICES names.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/environment.h"

namespace talvek::platform {

struct httpTestServices {
  std::string nginx, faults, silent;  // https://127.0.0.1:PORT
  std::string proxy;                  // http://127.0.0.1:PORT
  std::filesystem::path www, ca, otherCA;
  std::filesystem::path accessLog;  // nginx's log of the requests it answered
  std::string unavailable;          // a tool they need is missing: the tests skip
  std::string failed;               // they did not start: the tests fail

  static httpTestServices load() {
    httpTestServices services;
    auto file = environmentVariable("TALVEK_HTTP_TEST_SERVICES");
    if (!file) {
      services.unavailable = "TALVEK_HTTP_TEST_SERVICES is not set (run the tests through ctest)";
      return services;
    }
    std::ifstream in(hostPath(*file));
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
      services.failed = "the test servers did not start (see http_test_services_start)";
      return services;
    }
    services.unavailable = json.value("unavailable", "");
    services.failed = json.value("failed", "");
    services.nginx = json.value("nginx", "");
    services.faults = json.value("faults", "");
    services.silent = json.value("silent", "");
    services.proxy = json.value("proxy", "");
    services.www = hostPath(json.value("www", ""));
    services.ca = hostPath(json.value("ca", ""));
    services.otherCA = hostPath(json.value("other_ca", ""));
    services.accessLog = hostPath(json.value("access_log", ""));
    return services;
  }

  // A new folder below www for one test's files, and its address on nginx.
  std::pair<std::filesystem::path, std::string> servedFolder() const {
    std::string name = "t" + std::to_string(std::random_device()());
    std::filesystem::create_directories(www / name);
    return {www / name, nginx + "/" + name};
  }

  // How many requests for the path below www ("folder/name") nginx has answered.
  std::size_t requestsFor(const std::string& path) const {
    std::ifstream log(accessLog);
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find(" /" + path + " HTTP/") != std::string::npos) ++count;
    }
    return count;
  }

 private:
  // The fixture writes Unix paths; under Wine the Unix root is drive Z:.
  static std::filesystem::path hostPath(const std::string& path) {
#ifdef _WIN32
    if (path.starts_with('/')) return std::filesystem::path("Z:" + path);
#endif
    return std::filesystem::path(path);
  }
};

}  // namespace talvek::platform
