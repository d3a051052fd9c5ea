#include "package/package_hashing.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>

#include "base/digest.h"

namespace talvek {
namespace {

constexpr std::size_t bufferSize = 1 << 20;

result<std::string> hashOne(platform::file& handle, std::span<char> buffer) {
  sha256 digest;
  std::uint64_t offset = 0;
  for (;;) {
    auto n = handle.readAt(offset, buffer);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    digest.update(std::string_view(buffer.data(), *n));
    offset += *n;
  }
  return digest.finishHex();
}

}  // namespace

std::vector<result<std::string>> hashFilesInParallel(std::span<const hashJob> jobs) {
  std::vector<result<std::string>> results(jobs.size(), fail("not measured"));
  // Largest files first, so one big file does not start last and hold up the end.
  std::vector<std::size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].size > jobs[b].size; });

  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    auto buffer = std::make_unique<char[]>(bufferSize);
    for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
      std::size_t i = order[k];
      results[i] = hashOne(*jobs[i].handle, std::span(buffer.get(), bufferSize));
    }
  };

  std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  threads = std::min(threads, jobs.size());
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  return results;
}

}  // namespace talvek
