#include <gtest/gtest.h>

#include <fstream>

#include "helper_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ProtocolE2E, HelloComesFirstEvenWithCommandsWaiting) {
  HelperProcess helper;
  helper.write("{\"cmd\":\"ping\",\"id\":\"early\"}\n");
  const auto hello = helper.readMessage();
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, (json{{"type", "hello"}, {"pid", helper.pid()}}));
  EXPECT_EQ(helper.resultFor("early")["data"], json({{"pong", true}}));
}

TEST(ProtocolE2E, ScriptedSession) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());  // hello
  // Two commands in one write, one split over two writes, CRLF, blank lines, bad lines.
  helper.write("{\"cmd\":\"ping\",\"id\":\"a1\"}\n{\"cmd\":\"ping\"}\n");
  helper.write("{\"cmd\":\"PING\",\"id\":\"caps\"}\n\n\n");
  helper.write("{\"id\":\"nocmd\"}\n{\"cmd\":5,\"id\":\"num\"}\nnot json\n{\"cmd\":\"p\xff\"}\n");
  helper.write("{\"cmd\":\"check-key-binding\",\"id\":\"k\",\"x\":1}\r\n");
  helper.write("{\"cmd\":\"pi");
  helper.write("ng\",\"id\":\"split\",\"text\":\"a\\nb\"}\n");
  helper.write("{\"cmd\":\"ping\",\"id\":\"never\"}");  // no line feed before the end
  helper.closeInput();

  const std::vector<json> expected = {
      json::parse(R"({"type":"result","id":"a1","ok":true,"data":{"pong":true}})"),
      json::parse(R"({"type":"result","id":"","ok":true,"data":{"pong":true}})"),
      json::parse(R"({"type":"result","id":"caps","ok":false,"error":"unknown_command:PING"})"),
      json::parse(
          R"({"type":"result","id":"k","ok":true,"data":{"checked":false,"available":true}})"),
      json::parse(R"({"type":"result","id":"split","ok":true,"data":{"pong":true}})"),
  };
  for (const auto& want : expected) EXPECT_EQ(helper.readMessage(), want);
  EXPECT_FALSE(helper.readLine(2s));  // nothing more: "never" was not executed
  EXPECT_EQ(helper.waitExit(), 0);
}

// Input that is not a pipe: commands kept in a file, or none at all (/dev/null, as a launcher
// that gives no input does). Each is read to its end, answered, and the helper exits.
TEST(ProtocolE2E, CommandsFromAFileOrNoInputAtAllAreReadToTheEnd) {
  const std::string file = testing::TempDir() + "protocol_e2e_commands.jsonl";
  std::ofstream(file) << "{\"cmd\":\"ping\",\"id\":\"from-file\"}\n";
  for (const auto& input : {file, std::string("/dev/null")}) {
    SCOPED_TRACE(input);
    HelperProcess::Options options;
    options.standardInputFile = input;
    HelperProcess helper(options);
    ASSERT_TRUE(helper.readMessage());  // hello
    if (input == file) {
      EXPECT_EQ(helper.resultFor("from-file")["ok"], true);
    }
    EXPECT_EQ(helper.waitExit(), 0);
  }
}

TEST(ProtocolE2E, FiftyMegabyteLineIsReadAndTheNextLineStillWorks) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  std::string huge =
      R"({"cmd":"ping","id":"huge","pad":")" + std::string(50'000'000, 'x') + "\"}\n";
  helper.write(huge);
  huge.clear();
  helper.write(std::string(10'000'000, 'y') + "\n{\"cmd\":\"ping\",\"id\":\"after\"}\n");
  // Generous: sanitizer builds on a loaded machine parse 50 MB slowly.
  EXPECT_EQ(helper.resultFor("huge", 240s)["ok"], true);
  EXPECT_EQ(helper.resultFor("after", 240s)["ok"], true);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(30s), 0);
}

TEST(ProtocolE2E, ClosedOutputEndsTheProcess) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  helper.closeOutput();
  helper.write("{\"cmd\":\"ping\",\"id\":\"into the void\"}\n");
  EXPECT_TRUE(helper.waitExit(10s).has_value());
}

// Queues 100 pings, sends the control line once the first is answered, and returns how many
// replies were written, each whole and in order, before the output ended.
int repliesWrittenAcross(HelperProcess& helper, const json& op) {
  std::string pings;
  for (int i = 0; i < 100; ++i)
    pings += "{\"cmd\":\"ping\",\"id\":\"" + std::to_string(i) + "\"}\n";
  helper.write(pings);
  EXPECT_EQ((*helper.readMessage())["id"], "0");
  EXPECT_EQ(helper.control(op)["ok"], true);
  int answered = 1;
  while (const auto line = helper.readLine(5s)) {
    EXPECT_EQ(json::parse(*line)["id"], std::to_string(answered));  // whole lines only
    ++answered;
  }
  return answered;
}

TEST(ProtocolE2E, ASessionEndingUnderTheHelperWritesWhatItQueuedAndExitsWithTheReason) {
  const std::string errorFile = ::testing::TempDir() + "session-end.err";
  HelperProcess::Options options;
  options.standardErrorFile = errorFile;
  HelperProcess helper(options);
  ASSERT_TRUE(helper.readMessage());
  EXPECT_EQ(
      repliesWrittenAcross(helper, {{"op", "end-session"}, {"reason", "the display went away"}}),
      100);
  EXPECT_EQ(helper.waitExit(10s), 1);
  std::ifstream in(errorFile);
  const std::string error((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(error, "kestrio-mac-helper: the display went away\n");
}

// A logout or a Quit from elsewhere is the same orderly stop, and a normal end.
TEST(ProtocolE2E, AQuitEventWritesWhatItQueuedAndExitsWithStatusZero) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  EXPECT_EQ(repliesWrittenAcross(helper, {{"op", "quit"}}), 100);
  EXPECT_EQ(helper.waitExit(10s), 0);
}

// A host that stops reading cannot hold a logout up: the last lines are waited for only so long.
TEST(ProtocolE2E, AQuitEventEndsTheHelperWhileTheHostReadsNothing) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  // Each reply is longer than its command; once this many bytes of commands have gone into the
  // helper's input (the write returns only then), their replies overfill its output pipe.
  const std::string id(500, 'x');
  std::string pings;
  for (int i = 0; i < 2000; ++i) pings += "{\"cmd\":\"ping\",\"id\":\"" + id + "\"}\n";
  helper.write(pings);
  EXPECT_EQ(helper.control({{"op", "quit"}})["ok"], true);
  // Generous: only a helper that waits for the host without end misses it.
  EXPECT_EQ(helper.waitExit(60s), 0);
}

TEST(ProtocolE2E, ControlDescriptorAnswersEachLine) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());
  EXPECT_EQ(helper.control({{"op", "fly"}})["ok"], false);
  EXPECT_EQ(
      helper.control(
          {{"op", "load"},
           {"desktop",
            json::parse(
                R"({"apps": [{"pid": 7, "frontmost": true, "windows": [{"id": "w", "role": "AXWindow", "children": [{"id": "t", "role": "AXTextArea", "value": "draft"}]}]}], "focused": "t"})")}})
          ["ok"],
      true);
  const json state = helper.control({{"op", "state"}});
  EXPECT_EQ(state["ok"], true);
  EXPECT_EQ(state["focusedValue"], "draft");
}

}  // namespace
