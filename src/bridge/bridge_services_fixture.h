/*
 * Lets a test stand in for the desktop, window, account, hardware, online and updater sides of the
 * bridge with plain functions. The test fills a scriptedServices, moves it into a
 * scriptedServiceSet and passes the result of services() to the code under test. Calls then come
 * back through the overrides, which forward to the scripted function or give a fixed fallback. The
 * set adds no locking, so functions called from several threads must guard what they share.
 */
#pragma once

// The bridge's services as a test scripts them (header only, so it is not part of the
// library): one function per action, each left empty where the test does not need it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/answer.h"
#include "bridge/bridge_interfaces.h"

namespace talvek {

// An empty std::function throws std::bad_function_call when called, which is why the set tests
// each one before use.
struct scriptedServices {
  std::function<result<jsonValue>()> logoDialog;
  std::function<result<std::filesystem::path>(const std::string& suggestedName)> saveDialog;
  std::function<result<std::vector<std::string>>()> printerNames;
  std::function<status(const std::filesystem::path& folder)> openFolder;
  std::function<jsonValue(std::string_view action, const supportLink& supportURL)> externalLink;
  std::function<void(const jsonValue& appearance)> applyAppearance;
  std::function<void(const std::string& previousUsername)> signIn;
  std::function<void(const std::string& action, const std::string& userID)> accountAction;
  std::function<void(bool updates, bool manual)> onlineCheck;
  std::function<jsonValue()> onlineState;
  std::function<std::string()> supportURL;
  std::function<std::string()> updaterStage;
  std::function<result<bool>()> startPendingUpdate;
  std::function<void()> writeUpdateReady;
  std::function<jsonValue(const jsonValue& job)> hardwareRequest;
  std::function<void()> closeStartupSplash;
  std::function<void(const std::string& title, const std::string& text, const std::string& button)>
      messageForm;
};

// Every interface of the bridge over a scriptedServices. An interface is handed to the
// router only when one of its functions is set; an unset function of an interface handed
// over does nothing, or answers as the bridge does without that interface.
class scriptedServiceSet final : public desktopServices,
                                 public desktopWindows,
                                 public accountWindows,
                                 public hardwareJobs,
                                 public onlineActions,
                                 public updaterControl {
 public:
  // Takes the functions over by value; what their lambdas capture by reference must outlive this
  // object.
  explicit scriptedServiceSet(scriptedServices scripted) : s_(std::move(scripted)) {}

  // The pointers handed out all refer to this object, so it must stay alive and in place as long
  // as they are in use. Which interfaces are present is decided at the time of the call.
  bridgeServices services() {
    bridgeServices set;
    // One function is enough to hand over the whole interface: with only saveDialog set, desktop
    // is present and logoDialog answers with its failure. With none of the five set, desktop keeps
    // its default.
    if (s_.logoDialog || s_.saveDialog || s_.printerNames || s_.openFolder || s_.externalLink)
      set.desktop = this;
    if (s_.applyAppearance || s_.closeStartupSplash || s_.messageForm) set.windows = this;
    if (s_.signIn || s_.accountAction) set.accounts = this;
    if (s_.hardwareRequest) set.hardware = this;
    // With only onlineState set, check does nothing and supportURL gives an empty string.
    if (s_.onlineCheck || s_.onlineState || s_.supportURL) set.online = this;
    if (s_.updaterStage || s_.startPendingUpdate || s_.writeUpdateReady) set.updater = this;
    return set;
  }

  // The fallback is an error value, so the caller takes its failure path and not that of an empty
  // choice.
  result<jsonValue> logoDialog() override {
    if (!s_.logoDialog) return fail("The logo chooser is not available.");
    return s_.logoDialog();
  }
  result<std::filesystem::path> saveDialog(const std::string& suggestedName) override {
    if (!s_.saveDialog) return fail("The save dialog is not available.");
    return s_.saveDialog(suggestedName);
  }
  result<std::vector<std::string>> printerNames() override {
    if (!s_.printerNames) return fail("The printer list is not available.");
    return s_.printerNames();
  }
  // Unlike the dialogs, an unset function counts as success here: a default status carries no
  // error.
  status openFolder(const std::filesystem::path& folder) override {
    return s_.openFolder ? s_.openFolder(folder) : status{};
  }
  // The return type has no error side, so the failure travels inside the JSON answer that
  // failAnswer builds.
  jsonValue externalLink(std::string_view action, const supportLink& supportURL) override {
    if (!s_.externalLink) return failAnswer("Links are not available.");
    return s_.externalLink(action, supportURL);
  }
  void messageForm(const std::string& title, const std::string& text,
                   const std::string& button) override {
    if (s_.messageForm) s_.messageForm(title, text, button);
  }
  void applyAppearance(const jsonValue& appearance) override {
    if (s_.applyAppearance) s_.applyAppearance(appearance);
  }
  void closeStartupSplash() override {
    if (s_.closeStartupSplash) s_.closeStartupSplash();
  }
  void signIn(const std::string& previousUsername) override {
    if (s_.signIn) s_.signIn(previousUsername);
  }
  void accountAction(const std::string& action, const std::string& userID) override {
    if (s_.accountAction) s_.accountAction(action, userID);
  }
  // Runs the scripted function on the calling thread and returns when it does, so a test can hold
  // a job open by blocking in it.
  jsonValue run(const jsonValue& job) override {
    if (!s_.hardwareRequest) return failAnswer("Hardware jobs are not available.");
    return s_.hardwareRequest(job);
  }
  void check(bool withUpdates, bool manual) override {
    if (s_.onlineCheck) s_.onlineCheck(withUpdates, manual);
  }
  // The fallback is an empty object and not null, so a caller can look up members in it.
  jsonValue state() override { return s_.onlineState ? s_.onlineState() : jsonValue::object(); }
  std::string supportURL() const override {
    return s_.supportURL ? s_.supportURL() : std::string();
  }
  std::string stage() override { return s_.updaterStage ? s_.updaterStage() : std::string(); }
  // The fallback is a successful result that holds false, which is different from a failure: a
  // caller must check the result first and its value second.
  result<bool> startPendingUpdate() override {
    return s_.startPendingUpdate ? s_.startPendingUpdate() : result<bool>(false);
  }
  void writeUpdateReady() override {
    if (s_.writeUpdateReady) s_.writeUpdateReady();
  }

 private:
  scriptedServices s_;
};

}  // namespace talvek
