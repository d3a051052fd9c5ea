#pragma once

// A private CUPS scheduler for tests and benchmarks (header only, so it is not part of the
// library): its own configuration, folders and port on 127.0.0.1, and a test backend whose
// queues append every job to a file.

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/cups_job_linux.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {

class cupsTestServer {
 public:
  // Starts cupsd in a new folder below the build folder (TALVEK_BINARY_DIR, else the
  // temporary folder) and points CUPS at it (CUPS_SERVER and cupsSetServer) for the life
  // of the object. failure() tells why it did not start.
  cupsTestServer() {
    auto build = environmentVariable("TALVEK_BINARY_DIR");
    folder_ = (build ? pathFromUTF8(*build) : std::filesystem::temp_directory_path()) /
              "test-output" / ("cups-" + std::to_string(std::random_device()()));
    auto started = start();
    if (!started) failure_ = started.error().text;
  }
  cupsTestServer(const cupsTestServer&) = delete;
  cupsTestServer& operator=(const cupsTestServer&) = delete;
  ~cupsTestServer() {
    if (cupsd_) {
      (void)cupsd_->kill();
      (void)cupsd_->wait();
    }
    cupsSetServer(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& failure() const { return failure_; }
  const std::filesystem::path& folder() const { return folder_; }

  // A raw queue whose device appends each job to output and the job's options, one line
  // a job, to output + ".options".
  status addFilePrinter(const std::string& name, const std::filesystem::path& output) {
    childSpec lpadmin;
    lpadmin.program = "/usr/sbin/lpadmin";
    lpadmin.arguments = {"-h", server_, "-p", name, "-E", "-v", "talvektest:" + output.string()};
    lpadmin.errorOutput = stdioTarget::pipe();
    auto done = runAndCapture(lpadmin, {});
    if (!done) return fail(done.error());
    if (done->exitCode != 0) return fail("lpadmin: " + done->errorOutput);
    return {};
  }

  // Waits until no job is waiting or printing.
  status waitForJobs() {
    for (int attempt = 0; attempt < 600; ++attempt) {
      cups_job_t* jobs = nullptr;
      int active = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
      cupsFreeJobs(active, jobs);
      if (active == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("Jobs still waiting; see " + (folder_ / "log" / "ErrorLog").string());
  }

 private:
  static constexpr const char* backend = R"(#!/bin/sh
# Test device: appends the job to the file its device URI names.
if [ $# -eq 0 ]; then echo 'direct talvektest "Unknown" "Test file"'; exit 0; fi
out=${DEVICE_URI#talvektest:}
printf '%s\n' "$5" >> "$out.options"
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >> "$out"
)";

  static int freePort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
  }

  status start() {
    namespace fs = std::filesystem;
    for (const char* sub :
         {"root", "bin/backend", "bin/daemon", "spool", "cache", "state", "tmp", "log"}) {
      fs::create_directories(folder_ / sub);
    }
    fs::permissions(folder_ / "spool", fs::perms::owner_all);
    fs::permissions(folder_ / "tmp", fs::perms::owner_all);
    // The scheduler starts backends through cups-exec in its ServerBin.
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", folder_ / "bin/daemon/cups-exec");
    writeBytes(folder_ / "bin/backend/talvektest", backend);
    // Run as root, so that it may write where the tests ask.
    fs::permissions(folder_ / "bin/backend/talvektest", fs::perms::owner_all);

    int port = freePort();
    if (port == 0) return fail("No free port for cupsd");
    server_ = "127.0.0.1:" + std::to_string(port);
    writeBytes(folder_ / "root/cupsd.conf", "Listen " + server_ + R"(
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)");
    std::string files;
    for (auto [name, sub] : {std::pair{"ServerRoot", "root"},
                             {"ServerBin", "bin"},
                             {"RequestRoot", "spool"},
                             {"CacheDir", "cache"},
                             {"StateDir", "state"},
                             {"TempDir", "tmp"}}) {
      files += std::string(name) + " " + (folder_ / sub).string() + "\n";
    }
    for (const char* log : {"ErrorLog", "AccessLog", "PageLog"}) {
      files += std::string(log) + " " + (folder_ / "log" / log).string() + "\n";
    }
    files += "DataDir /usr/share/cups\nSystemGroup root\nSandboxing Relaxed\n";
    writeBytes(folder_ / "root/cups-files.conf", files);

    childSpec cupsd;
    cupsd.program = "/usr/sbin/cupsd";
    cupsd.arguments = {"-f", "-c", (folder_ / "root/cupsd.conf").string(), "-s",
                       (folder_ / "root/cups-files.conf").string()};
    auto started = launchHidden(cupsd);
    if (!started) return fail(started.error());
    cupsd_.emplace(std::move(*started));

    serverVariable_.emplace("CUPS_SERVER", server_);
    cupsSetServer(server_.c_str());
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (connectToPrintService()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("cupsd did not start; see " + (folder_ / "log" / "ErrorLog").string());
  }

  std::filesystem::path folder_;
  std::string server_;
  std::optional<childProcess> cupsd_;
  std::optional<scopedVariable> serverVariable_;  // for the CUPS programs the tests run
  std::string failure_;
};

}  // namespace talvek::platform
