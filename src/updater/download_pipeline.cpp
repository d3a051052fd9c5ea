#include "updater/download_pipeline.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/background_mode.h"

namespace talvek {
namespace {

// How much is written between two requests to start writing the file to disk, so that
// the disk works while more arrives and the final flush waits less.
constexpr std::uint64_t writebackStep = 8388608;

constexpr std::uint64_t wakeEvery = 4;

// A full ring is fed again once it is down to half, not at each freed block.
constexpr std::uint64_t resumeFeedingAt = downloadPipeline::blockCount / 2;

// A block that fills slowly (a slow connection) is handed over after this long anyway,
// so that the file and the progress keep up with what arrived.
constexpr auto handOverAfter = std::chrono::milliseconds(50);

}  // namespace

downloadPipeline::downloadPipeline(platform::file& file, std::uint64_t position,
                                   std::function<void(std::size_t)> written)
    : file_(file),
      position_(position),
      writtenBack_(position),
      reportWritten_(std::move(written)),
      ring_(blockCount) {
  for (block& b : ring_) b.bytes = std::make_unique<char[]>(blockSize);
  writer_ = std::thread([this] {
    platform::backgroundMode background;
    consume(written_, [this](const block& b) { writeBlock(b); });
  });
  hasher_ = std::thread([this] {
    platform::backgroundMode background;
    consume(hashed_,
            [this](const block& b) { digest_.update(std::string_view(b.bytes.get(), b.size)); });
  });
}

downloadPipeline::~downloadPipeline() { (void)finish(); }

void downloadPipeline::consume(std::uint64_t& done, const std::function<void(const block&)>& use) {
  std::unique_lock lock(mu_);
  for (;;) {
    handedOverMore_.wait(lock, [&] { return done < handedOver_ || closing_; });
    if (done == handedOver_) return;
    const block& next = ring_[done % blockCount];
    lock.unlock();
    use(next);
    lock.lock();
    ++done;
    if (inUse() <= resumeFeedingAt) freed_.notify_one();
  }
}

void downloadPipeline::writeBlock(const block& b) {
  if (!b.write || failed_.load(std::memory_order_relaxed)) return;
  file_.seek(position_);
  if (auto wrote = file_.write(std::string_view(b.bytes.get(), b.size)); !wrote) {
    writeError_ = wrote.error();
    failed_.store(true, std::memory_order_release);
    return;
  }
  position_ += b.size;
  reportWritten_(b.size);
  if (position_ - writtenBack_ >= writebackStep) {
    file_.startWriteback(writtenBack_, position_ - writtenBack_);
    writtenBack_ = position_;
  }
}

status downloadPipeline::writeError() {
  if (!failed_.load(std::memory_order_acquire)) return {};
  return fail(*writeError_);
}

// Gives the block being filled to the consumers and waits until the next one is free.
void downloadPipeline::handOver() {
  // The consumers are woken for a few whole blocks at a time rather than for each one;
  // a block handed over before it is full (slow data) wakes them at once.
  bool partial = filling().size < blockSize, full;
  {
    std::lock_guard lock(mu_);
    handedOver_ = ++handed_;
    full = inUse() == blockCount;
  }
  if (partial || full || handed_ % wakeEvery == 0) handedOverMore_.notify_all();
  if (full) {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return inUse() <= resumeFeedingAt; });
  }
  block& next = filling();
  next.size = 0;
  next.write = true;
}

result<std::uint64_t> downloadPipeline::hashPrefix(byteReaderAt& file, std::uint64_t length) {
  std::uint64_t at = 0;
  while (at < length) {
    block& b = filling();
    auto n = file.readAt(
        at, std::span(b.bytes.get(),
                      static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, length - at))));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    b.size = *n;
    b.write = false;
    at += *n;
    handOver();
  }
  return at;
}

status downloadPipeline::write(std::string_view bytes) {
  while (!bytes.empty()) {
    block& b = filling();
    if (b.size == 0) fillingSince_ = std::chrono::steady_clock::now();
    std::size_t taken = std::min(bytes.size(), blockSize - b.size);
    std::memcpy(b.bytes.get() + b.size, bytes.data(), taken);
    b.size += taken;
    bytes.remove_prefix(taken);
    if (b.size == blockSize) handOver();
  }
  if (filling().size > 0 && std::chrono::steady_clock::now() - fillingSince_ >= handOverAfter)
    handOver();
  return writeError();
}

status downloadPipeline::finish() {
  if (!finished_) {
    finished_ = true;
    std::unique_lock lock(mu_);
    if (filling().size > 0) handedOver_ = ++handed_;
    closing_ = true;
    lock.unlock();
    handedOverMore_.notify_all();
    writer_.join();
    hasher_.join();
  }
  return writeError();
}

}  // namespace talvek
