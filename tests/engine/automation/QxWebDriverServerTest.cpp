#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/QxWebDriver.h"

namespace {

// A server that is never started; its replies are collected as texts.
struct RecordingServer {
  RecordingServer() : server(0, CQXString("127.0.0.1")) {
    server.SetReplySink([this](std::vector<uint8_t>&& reply) { replies.emplace_back(reply.begin(), reply.end()); });
  }
  std::string Handle(const std::string& command) {
    replies.clear();
    server.HandleCommand(CQXString(command));
    return replies.size() == 1 ? replies.front() : "(" + std::to_string(replies.size()) + " replies)";
  }
  CQXWebDriver server;
  std::vector<std::string> replies;
};

TEST(WebDriverServerCommands, CommandsThatCannotBeReadGetTheirStatusAndAnEmptyValue) {
  RecordingServer recording;
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"not json", R"({"status":13,"value":""}qorvexend)"},
      {R"({"args":[]})", R"({"status":9,"value":""}qorvexend)"},
      {R"({"name":7})", R"({"status":9,"value":""}qorvexend)"},
      {R"({"name":"nosuchcommand"})", R"({"status":9,"value":""}qorvexend)"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording.Handle(c.command), c.reply) << c.command;
}

}  // namespace
