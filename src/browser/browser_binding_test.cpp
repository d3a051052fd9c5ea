/*
 * Checks the reading of page messages, the shape of posSend arguments, the comparison of document
 * addresses and the building of file URLs. All of it works on plain text and JSON values, so no
 * browser or window is needed.
 */
#include "browser/browser_binding.h"

#include <gtest/gtest.h>

#include "base/json_record.h"

namespace talvek {
namespace {

using nlohmann::json;

TEST(BrowserBinding, PosSendTakesExactlyIdPathAndBody) {
  auto call = posSendArguments(json::array({"7", "auth-state", {{"a", 1}}}));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "7");
  EXPECT_EQ(call->path, "auth-state");
  EXPECT_EQ(call->body, (json{{"a", 1}}));
  // The body may be null; only its presence is required.
  EXPECT_TRUE(posSendArguments(json::array({"7", "x", nullptr})));

  // In turn: an id that is a number, a path that is null, too few arguments, too many, and no
  // array at all.
  for (const json& refused :
       {json::array({7, "x", nullptr}), json::array({"7", nullptr, 1}), json::array({"7", "x"}),
        json::array({"7", "x", 1, 2}), json::object()}) {
    EXPECT_FALSE(posSendArguments(refused)) << refused.dump();
  }
}

// A body that is too deep must not fail the whole message: the call number has to survive so that
// the page can be answered.
TEST(BrowserBinding, ArgumentsNestedPastTheJSONBoundAreRefusedAsArguments) {
  auto message = [](std::size_t bodyDepth) {
    return R"({"token":"t1","name":"posSend","call":4,"args":["a","b",)" +
           std::string(bodyDepth, '[') + std::string(bodyDepth, ']') + "]}";
  };
  // The message and the arguments array hold the body: two levels of their own.
  struct depthCase {
    std::size_t bodyDepth;
    bool accepted;
  };
  // With the two outer levels, a body of jsonDepthLimit - 2 reaches the limit exactly and one
  // level more exceeds it. The 5000 levels stand for a body far beyond the bound.
  for (auto [bodyDepth, accepted] :
       {depthCase{jsonDepthLimit - 2, true}, depthCase{jsonDepthLimit - 1, false},
        depthCase{5000, false}}) {
    SCOPED_TRACE(bodyDepth);
    auto call = readBindingCall(message(bodyDepth), "t1");
    ASSERT_TRUE(call) << call.error().text;
    EXPECT_EQ(call->call, 4u);
    auto arguments = posSendArguments(call->arguments);
    EXPECT_EQ(arguments.has_value(), accepted);
    if (!accepted) {
      // The same text as for an empty argument list shows that the refusal comes from the argument
      // check, not from the message reader.
      EXPECT_EQ(arguments.error().text, posSendArguments(json::array()).error().text);
    }
  }
}

TEST(BrowserBinding, MessagesNeedTheTokenAndTheirShape) {
  auto call =
      readBindingCall(R"({"token":"t1","name":"posSend","call":3,"args":["a","b",null]})", "t1");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "posSend");
  EXPECT_EQ(call->call, 3u);
  EXPECT_EQ(call->arguments, json::array({"a", "b", nullptr}));

  // Each text breaks one rule: a wrong token, no token, a negative call number, arguments that are
  // no array, no name, a message that is no object, and text that is no JSON.
  for (const char* refused : {
           R"({"token":"t2","name":"posSend","call":3,"args":[]})",
           R"({"name":"posSend","call":3,"args":[]})",
           R"({"token":"t1","name":"posSend","call":-3,"args":[]})",
           R"({"token":"t1","name":"posSend","call":3,"args":{}})",
           R"({"token":"t1","call":3,"args":[]})",
           R"(["t1"])",
           "not json",
       }) {
    EXPECT_FALSE(readBindingCall(refused, "t1")) << refused;
  }
}

TEST(BrowserBinding, OnlyThePackagedDocumentIsAllowed) {
  const std::string document = "file:///home/shop/window-profile/pos-app.html";
  EXPECT_TRUE(isAllowedDocument(document, document, false));
  EXPECT_TRUE(isAllowedDocument(document, document + "#/sale", false));
  // The pair differs in the drive letter's case and in the escaped space, so it matches only when
  // case is ignored.
  EXPECT_TRUE(isAllowedDocument("file:///C:/My%20Shop/pos-app.html",
                                "file:///c:/My Shop/pos-app.html", true));
  EXPECT_FALSE(isAllowedDocument("file:///C:/My%20Shop/pos-app.html",
                                 "file:///c:/My Shop/pos-app.html", false));
  // The last address differs only by its query, which counts, unlike a fragment.
  for (const char* other :
       {"file:///home/shop/window-profile/other.html", "https://example.com/", "about:blank",
        "data:text/html,hi", "file:///home/shop/window-profile/pos-app.html?x=1"}) {
    EXPECT_FALSE(isAllowedDocument(document, other, false)) << other;
  }
  // An empty allowed address permits nothing, not even an empty request.
  EXPECT_FALSE(isAllowedDocument("", "", false));

  EXPECT_TRUE(isAllowedFrameDocument(document, "about:blank", false));
  EXPECT_TRUE(isAllowedFrameDocument(document, "about:srcdoc", false));
  EXPECT_FALSE(isAllowedFrameDocument(document, "https://example.com/", false));
}

TEST(BrowserBinding, FileURLs) {
  EXPECT_EQ(fileURL("C:\\Users\\Ana Lucia\\Documents\\TALVEK POS\\window-profile\\pos-app.html",
                    pathStyle::windows),
            "file:///C:/Users/Ana%20Lucia/Documents/TALVEK%20POS/window-profile/pos-app.html");
  EXPECT_EQ(fileURL("/home/ana/Documents/TALVEK POS/pos-app.html", pathStyle::posix),
            "file:///home/ana/Documents/TALVEK%20POS/pos-app.html");
  // The name holds a two-byte UTF-8 letter, a space, "#" and "%"; each byte is escaped on its own,
  // so the letter becomes two escapes.
  EXPECT_EQ(fileURL("/shops/caf\xC3\xA9 #1/100%.html", pathStyle::posix),
            "file:///shops/caf%C3%A9%20%231/100%25.html");
  // On Linux a backslash is a character of a folder's name, not a separator.
  EXPECT_EQ(fileURL("/home/ana/Shop\\Two/pos-app.html", pathStyle::posix),
            "file:///home/ana/Shop%5CTwo/pos-app.html");
}

}  // namespace
}  // namespace talvek
