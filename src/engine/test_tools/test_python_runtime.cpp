// A stand-in for the engine runtime library (python315.dll, libpython3.11.so.1.0) in the
// embedded engine tests. It exports the PyInitConfig functions, Py_InitializeFromInitConfig,
// PyRun_SimpleStringFlags and Py_FinalizeEx (built with TEST_RUNTIME_WITHOUT_FINALIZE:
// all but Py_FinalizeEx) and records every call (see test_record.h):
//   ["load", TEST_LIBRARY_NAME] ["create"] ["set-int", name, value] ["set-str", name, text]
//   ["set-list", name, [texts]] ["initialize"] ["run", script] ["finalize"] ["free"]
//   ["unload", TEST_LIBRARY_NAME]
// TALVEK_TEST_RUNTIME_FAIL names the one step that fails: "create", "option:NAME",
// "program", "paths", "initialize", "script" or "finalize". Running the script serves a
// line-echo engine: every line of standard input goes back to standard output until the
// input ends; a failing script first writes a traceback to the error output, as the
// interpreter does for an uncaught exception.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/test_tools/test_record.h"
#include "engine/test_tools/test_streams.h"

#ifdef _WIN32
#define RUNTIME_EXPORT extern "C" __declspec(dllexport)
#else
#define RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace talvek::testruntime;

namespace {

lifetimeRecord lifetime(TEST_LIBRARY_NAME);

struct testConfig {
  int unused = 0;
};

bool failing(const std::string& step) {
  const char* chosen = std::getenv("TALVEK_TEST_RUNTIME_FAIL");
  return chosen && step == chosen;
}

void echoLines() {
  std::string pending;
  char buffer[4096];
  while (std::size_t got = readInput(buffer, sizeof buffer)) {
    pending.append(buffer, got);
    const std::size_t end = pending.rfind('\n');
    if (end == std::string::npos) continue;
    writeOutput(pending.substr(0, end + 1));
    pending.erase(0, end + 1);
  }
  writeOutput(pending);
}

}  // namespace

struct PyInitConfig;

RUNTIME_EXPORT PyInitConfig* PyInitConfig_Create() {
  record({"create"});
  if (failing("create")) return nullptr;
  return reinterpret_cast<PyInitConfig*>(new testConfig());
}

RUNTIME_EXPORT void PyInitConfig_Free(PyInitConfig* config) {
  record({"free"});
  delete reinterpret_cast<testConfig*>(config);
}

RUNTIME_EXPORT int PyInitConfig_SetInt(PyInitConfig*, const char* name, std::int64_t value) {
  record({"set-int", name, value});
  return failing(std::string("option:") + name) ? -1 : 0;
}

RUNTIME_EXPORT int PyInitConfig_SetStr(PyInitConfig*, const char* name, const char* value) {
  record({"set-str", name, value});
  return failing("program") ? -1 : 0;
}

RUNTIME_EXPORT int PyInitConfig_SetStrList(PyInitConfig*, const char* name, std::size_t length,
                                           char* const* items) {
  std::vector<std::string> texts(items, items + length);
  record({"set-list", name, texts});
  return failing("paths") ? -1 : 0;
}

RUNTIME_EXPORT int Py_InitializeFromInitConfig(PyInitConfig*) {
  record({"initialize"});
  return failing("initialize") ? -1 : 0;
}

RUNTIME_EXPORT int PyRun_SimpleStringFlags(const char* script, void*) {
  record({"run", script});
  echoLines();
  if (!failing("script")) return 0;
  writeErrorOutput("Traceback (most recent call last):\nRuntimeError: test engine failed\n");
  return -1;
}

#ifndef TEST_RUNTIME_WITHOUT_FINALIZE
RUNTIME_EXPORT int Py_FinalizeEx() {
  record({"finalize"});
  return failing("finalize") ? -1 : 0;
}
#endif
