/*
 * Checks the request text, the handling of the session token and the splitting of a byte stream
 * into lines, all without a child process. The request and response cases are tables of literal
 * JSON compared as text, so member order and number formatting count as well as the values. The
 * line reader is fed from memory by pieceReader, which controls where the data is cut.
 */
#include "engine/engine_channel_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/answer.h"

namespace talvek {
namespace {

// The cases cover a null body, members given out of order at two depths, a line feed inside a
// text, and a byte that is not valid UTF-8. The line feed must stay escaped, or it would end the
// request early; the bad byte comes out as the replacement character, ef bf bd.
TEST(EngineRequestLine, IsOneCompactLineWithSortedMembers) {
  struct {
    std::string path;
    jsonValue body;
    std::string session;
    std::string line;
  } cases[] = {
      {"state", nullptr, "", R"({"body":null,"path":"state","session":""})"},
      {"auth-login", jsonValue::parse(R"({"username":"ann","password":"a b"})"), "tok",
       R"({"body":{"password":"a b","username":"ann"},"path":"auth-login","session":"tok"})"},
      {"x", jsonValue::parse(R"({"z":[{"b":1,"a":2}],"a":"line\nfeed"})"), "",
       R"({"body":{"a":"line\nfeed","z":[{"a":2,"b":1}]},"path":"x","session":""})"},
      {"bad\xff", "caf\xc3\xa9", "",
       "{\"body\":\"caf\xc3\xa9\",\"path\":\"bad\xef\xbf\xbd\","
       "\"session\":\"\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engineRequestLine(c.path, c.body, c.session), c.line + "\n") << c.path;
  }
}

// One row: the line received, the path it answers, and the session before and after.
struct exchange {
  std::string line;
  std::string path;
  std::string sessionBefore;
  std::string response;  // the expected response as JSON text
  std::string sessionAfter;
};

TEST(EngineResponse, HandsOutAndEndsTheSession) {
  const exchange cases[] = {
      {R"({"ok":true,"result":{"session":"A","user":{"id":"1"}}})", "auth-login", "",
       R"({"ok":true,"result":{"user":{"id":"1"}}})", "A"},
      {R"({"ok":true,"result":{"session":"B"}})", "auth-setup", "A", R"({"ok":true,"result":{}})",
       "B"},
      // Refused: the token is neither stored nor removed.
      {R"({"ok":false,"error":"No.","result":{"session":"B"}})", "auth-login", "A",
       R"({"ok":false,"error":"No.","result":{"session":"B"}})", "A"},
      {R"({"ok":"true","result":{"session":"B"}})", "auth-login", "A",
       R"({"ok":"true","result":{"session":"B"}})", "A"},
      {R"({"ok":1,"result":{"session":"B"}})", "auth-login", "A",
       R"({"ok":1,"result":{"session":"B"}})", "A"},
      {R"({"ok":true,"result":{"session":7}})", "auth-login", "A",
       R"({"ok":true,"result":{"session":7}})", "A"},
      {R"({"ok":true,"result":"session"})", "auth-login", "A", R"({"ok":true,"result":"session"})",
       "A"},
      // Member names match without regard to case; an exact name wins.
      {R"({"OK":true,"Result":{"Session":"C","n":1}})", "auth-login", "A",
       R"({"OK":true,"Result":{"n":1}})", "C"},
      {R"({"ok":true,"result":{"session":"D","SESSION":"E"}})", "auth-login", "A",
       R"({"ok":true,"result":{"SESSION":"E"}})", "D"},
      // Logout ends the session only when it succeeded, whatever else it holds.
      {R"({"ok":true})", "auth-logout", "A", R"({"ok":true})", ""},
      {R"({"ok":true,"result":{"session":"F"}})", "auth-logout", "A", R"({"ok":true,"result":{}})",
       ""},
      {R"({"ok":false,"error":"No."})", "auth-logout", "A", R"({"ok":false,"error":"No."})", "A"},
      {R"({"ok":true})", "state", "A", R"({"ok":true})", "A"},
      // Everything else passes through; numbers keep their exact value.
      {R"({"ok":true,"result":{"n":9007199254740993,"x":1.5},"extra":[null]})", "state", "A",
       R"({"ok":true,"result":{"n":9007199254740993,"x":1.5},"extra":[null]})", "A"},
      {"{\"ok\":true}\r", "state", "", R"({"ok":true})", ""},
  };
  for (const auto& c : cases) {
    // engineResponse changes the session in place, so each row works on its own copy.
    std::string session = c.sessionBefore;
    auto response = engineResponse(c.line, c.path, session);
    EXPECT_EQ(jsonText(response), c.response) << c.line;
    EXPECT_EQ(session, c.sessionAfter) << c.line;
  }
}

TEST(EngineResponse, AnythingButAnObjectIsInvalid) {
  // The texts include an object cut short and whole objects with something after them. The last
  // one carries a session token, which must not be stored because parsing fails before the session
  // is touched.
  for (std::string line : {"[]", "plain text", "", "null", "\"ok\"", R"({"ok":true} {})",
                           R"({"ok":true)", "{\"ok\":true,\"result\":{\"session\":\"B\"}}x"}) {
    std::string session = "A";
    auto response = engineResponse(line, "auth-login", session);
    EXPECT_EQ(jsonText(response), R"({"error":"Invalid local engine response.","ok":false})")
        << line;
    // A failed exchange must not log the user out, so the earlier token stays.
    EXPECT_EQ(session, "A");
  }
}

TEST(EngineSucceeded, OnlyTheBooleanTrue) {
  EXPECT_TRUE(answerOK(jsonValue::parse(R"({"ok":true})")));
  EXPECT_TRUE(answerOK(jsonValue::parse(R"({"Ok":true})")));
  // A text or a number does not count as success, nor does a missing member or an array. In the
  // last text the exact name ok wins over OK, so its false decides.
  for (auto text : {R"({"ok":false})", R"({"ok":"true"})", R"({"ok":1})", R"({})", R"([true])",
                    R"({"OK":true,"ok":false})"}) {
    EXPECT_FALSE(answerOK(jsonValue::parse(text))) << text;
  }
  EXPECT_FALSE(answerOK(failAnswer(engineStoppedText)));
}

// Hands out the data in pieces of the given size, as a pipe might.
class pieceReader final : public byteReader {
 public:
  pieceReader(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
  result<std::size_t> read(std::span<char> into) override {
    // Once the data is used up the minimum is 0, and a read of 0 bytes is how the end is reported.
    std::size_t n = std::min({into.size(), piece_, data_.size() - position_});
    std::memcpy(into.data(), data_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t position_ = 0;
};

TEST(ReadResponseLine, JoinsPiecesAndBoundsTheLength) {
  const std::size_t limit = 100000;  // beyond one 65536-byte buffer
  std::string longest(limit, 'a');
  // One byte over the limit, to pin the bound exactly: 100000 bytes are accepted and 100001 are
  // not.
  std::string tooLong(limit + 1, 'b');
  // The empty second line must come back as a complete line, not as the end. The line after the
  // overlong one shows that reading resumes at the right place.
  std::string data = "first\n\n" + longest + "\n" + tooLong + "\nafter\nunfinished";
  // Pieces of 1 and 7 bytes cut lines at many places, while the largest offers all the data in one
  // read.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, data.size()}) {
    pieceReader source(data, piece);
    bufferedReader reader(source, "ended");
    std::string line;
    // The unfinished tail counts as ended, and a further read past the end must say the same.
    const std::pair<responseLine, std::string> expected[] = {
        {responseLine::complete, "first"}, {responseLine::complete, ""},
        {responseLine::complete, longest}, {responseLine::tooLong, ""},
        {responseLine::complete, "after"}, {responseLine::ended, ""},
        {responseLine::ended, ""},
    };
    for (const auto& [outcome, text] : expected) {
      ASSERT_EQ(readResponseLine(reader, limit, line), outcome) << "piece " << piece;
      // The text is not compared after ended, since line then holds the leftover "unfinished" the
      // first time and nothing the second.
      if (outcome != responseLine::ended) {
        ASSERT_EQ(line, text) << "piece " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace talvek
