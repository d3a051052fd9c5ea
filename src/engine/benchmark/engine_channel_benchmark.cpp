// Round trips of the engine channel against the fake engine's echo step.
#include <benchmark/benchmark.h>

#include "base/answer.h"
#include "engine/engine_channel.h"
#include "engine/engine_channel_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

// Starts one engine child before the timed loop, so its start-up is not measured, and times one
// "ping" call per iteration. A failed start or answer marks the run as skipped with the error
// text.
void engineCallRoundTrip(benchmark::State& state) {
  platform::quietChildProcessErrors();
  platform::testFolder workspace;
  auto channel = startEngineChild(fakeEngineCommand({}), workspace.path());
  if (!channel) {
    state.SkipWithError(channel.error().text.c_str());
    return;
  }
  for (auto _ : state) {
    auto response = (*channel)->call("ping");
    if (!answerOK(response)) {
      state.SkipWithError(jsonText(response).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  (void)(*channel)->stop();
}
// The answer is produced in another process, whose work this one's CPU time would miss, so
// wall-clock time is measured.
BENCHMARK(engineCallRoundTrip)->UseRealTime();

}  // namespace
}  // namespace talvek

BENCHMARK_MAIN();
