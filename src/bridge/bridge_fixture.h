#pragma once

// The bridge router with a test page and a scripted engine (header only, so it is not
// part of the library). The test's own thread plays the window thread: it runs the
// tasks the router queues for the window and the scripts the router evaluates in the
// page, and it sends requests as the page's posSend does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_record.h"
#include "bridge/bridge_router.h"
#include "bridge/bridge_services_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {

// An engine that answers each path with its scripted response, or else echoes the
// request ({"ok":true,"result":{"body":...,"path":...}}), and remembers every request
// and the thread it came on. A held path waits until it is released.
class scriptedEngine {
 public:
  struct request {
    std::string path;
    nlohmann::json body;
    std::thread::id thread;
  };

  void answer(const std::string& path, std::string_view response) {
    std::lock_guard lock(mu_);
    responses_[path] = nlohmann::json::parse(response);
  }

  void hold(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.push_back(path);
  }

  void release() {
    {
      std::lock_guard lock(mu_);
      held_.clear();
    }
    changed_.notify_all();
  }

  // Waits until a request for path has arrived.
  bool waitFor(const std::string& path) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& r : requests_)
        if (r.path == path) return true;
      return false;
    });
  }

  std::vector<request> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

  engineCall call() {
    return [this](std::string_view path, const jsonValue& body) {
      std::unique_lock lock(mu_);
      requests_.push_back({std::string(path), nlohmann::json(body), std::this_thread::get_id()});
      changed_.notify_all();
      changed_.wait(lock,
                    [&] { return std::find(held_.begin(), held_.end(), path) == held_.end(); });
      auto scripted = responses_.find(std::string(path));
      if (scripted != responses_.end()) return jsonValue(scripted->second);
      return jsonValue{{"ok", true}, {"result", {{"body", body}, {"path", std::string(path)}}}};
    };
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, nlohmann::json> responses_;
  std::vector<std::string> held_;
  std::vector<request> requests_;
};

// The window thread and the page in it.
class testPage {
 public:
  bridgeWindow window() {
    bridgeWindow w;
    w.dispatch = [this](std::function<void()> task) {
      {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
      }
      queued_.notify_all();
    };
    w.evaluate = [this](const std::vector<std::string>& run) {
      expectWindowThread();
      scripts.insert(scripts.end(), run.begin(), run.end());
    };
    w.deliver = [this](const std::string& script) {
      expectWindowThread();
      ++deliveries;
      scripts.push_back(script);
      readFinish(script);
    };
    w.postClose = [this] {
      expectWindowThread();
      ++closePosts;
    };
    w.windowRequest = [this](const nlohmann::json& body) {
      expectWindowThread();
      windowRequests.push_back(body);
      return body.value("action", "") == "maximize";
    };
    w.maximized = [this] { return windowRequests.size() % 2 == 1; };
    return w;
  }

  // Fails the test unless the caller runs on the window thread.
  void expectWindowThread() const { EXPECT_EQ(std::this_thread::get_id(), windowThread_); }

  // Waits, without running them, until at least count tasks are queued.
  bool waitForQueued(std::size_t count) {
    std::unique_lock lock(mu_);
    return queued_.wait_for(lock, std::chrono::seconds(30), [&] { return tasks_.size() >= count; });
  }

  std::size_t queuedTasks() {
    std::lock_guard lock(mu_);
    return tasks_.size();
  }

  // Runs the window's tasks until done() holds; false (and a failure) when nothing has
  // made it hold for a long while.
  bool runUntil(const std::function<bool()>& done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        if (!queued_.wait_until(lock, giveUp, [this] { return !tasks_.empty(); })) {
          ADD_FAILURE() << "the window thread waited in vain";
          return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

  // Runs the window's tasks until the answer for id has arrived and returns it.
  nlohmann::json answerFor(const std::string& id) {
    if (!runUntil([&] { return answers.contains(id); })) return nullptr;
    return answers[id];
  }

  // The scripts evaluated other than answers.
  std::vector<std::string> commands() const {
    std::vector<std::string> found;
    for (const auto& script : scripts)
      if (!script.starts_with(finishPrefix)) found.push_back(script);
    return found;
  }

  std::vector<std::string> scripts;               // every script evaluated, in order
  int deliveries = 0;                             // the answer scripts run in the page
  std::map<std::string, nlohmann::json> answers;  // by id, from the answer scripts
  std::vector<nlohmann::json> windowRequests;
  int closePosts = 0;

 private:
  static constexpr std::string_view finishPrefix = "window.__talvekFinish(";

  void readFinish(const std::string& script) {
    ASSERT_TRUE(script.starts_with(finishPrefix) && script.ends_with(")")) << script;
    auto entries = nlohmann::json::parse(
        script.substr(finishPrefix.size(), script.size() - finishPrefix.size() - 1));
    ASSERT_TRUE(entries.is_array() && !entries.empty()) << script;
    for (const auto& entry : entries) {
      ASSERT_TRUE(entry.is_array() && entry.size() == 2u && entry[0].is_string()) << script;
      answers[entry[0].get<std::string>()] = entry[1];
    }
  }

  std::thread::id windowThread_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
};

// A router over a test page, a scripted engine and a workspace folder, with the
// frame's close flags. Services are filled by each test before router() is first used.
class bridgeFixture : public ::testing::Test {
 protected:
  bridgeFixture() {
    services.openFolder = [this](const std::filesystem::path& folder) -> status {
      openedFolders.push_back(folder);
      return {};
    };
  }
  ~bridgeFixture() override {
    engine.release();
    router_.reset();
  }

  bridgeRouter& router() {
    if (!router_) {
      serviceSet_ = std::make_unique<scriptedServiceSet>(services);
      bridgeSetup setup{workspace.path(), engine.call(), page.window(), serviceSet_->services()};
      router_ = std::make_unique<bridgeRouter>(flags, close, std::move(setup));
    }
    return *router_;
  }

  // Ends the router: stops waiting for the window and waits for its tasks.
  void closeRouter() { router_.reset(); }

  // Sends a request as the page does and runs the window until its answer arrives.
  nlohmann::json send(const std::string& path, const nlohmann::json& body = nullptr,
                      const std::string& id = "r1") {
    post(path, body, id);
    return page.answerFor(id);
  }

  void post(const std::string& path, const nlohmann::json& body, const std::string& id) {
    auto taken = router().request({id, path, jsonValue(body), true});
    ASSERT_TRUE(taken) << taken.error().text;
  }

  void signedIn() { engine.answer("auth-authorize", R"({"ok":true,"result":{}})"); }

  static nlohmann::json json(std::string_view text) { return nlohmann::json::parse(text); }

  platform::testFolder workspace;
  scriptedEngine engine;
  testPage page;
  scriptedServices services;
  std::vector<std::filesystem::path> openedFolders;
  bridgeFlags flags;
  appCloseState close;  // the frame's

 private:
  std::unique_ptr<scriptedServiceSet> serviceSet_;
  std::unique_ptr<bridgeRouter> router_;
};

}  // namespace talvek
