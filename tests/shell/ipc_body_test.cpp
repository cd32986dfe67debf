#include <gtest/gtest.h>

#include <string>

#include "shell/ipc_body.h"

using app_lib::shell::read_ipc_body;
using app_lib::support::Json;

// The window reads a command body with the reader velko-cmd uses: an object is the
// arguments (with what it repeated), anything else a bytes payload, and only nesting
// beyond the limit is refused.
TEST(IpcBody, ObjectsAreArgumentsOtherBodiesBytesAndDeepNestingAnError) {
  struct {
    std::string body;
    bool bytes;
    Json args;
  } cases[] = {
      {"", false, Json::object()},
      {R"({"deck":"A"})", false, {{"deck", "A"}}},
      {R"( {"a":[1,{"b":null}]} )", false, {{"a", {1, {{"b", nullptr}}}}}},
      {"[1,2]", true, Json::object()},
      {"not json", true, Json::object()},
      {"\"text\"", true, Json::object()},
      {std::string(512, '[') + std::string(512, ']'), true, Json::object()},
  };
  for (const auto& c : cases) {
    auto body = read_ipc_body(c.body);
    ASSERT_TRUE(body) << c.body.substr(0, 40) << ": " << body.error();
    EXPECT_EQ(body->bytes_payload, c.bytes) << c.body.substr(0, 40);
    EXPECT_EQ(body->args.value(), c.args) << c.body.substr(0, 40);
  }
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += R"({"a":)";
  for (const std::string& deep : {R"({"x":)" + std::string(50000, '[') + "}", objects}) {
    auto body = read_ipc_body(deep);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "nesting deeper than 512 levels");
  }
}

TEST(IpcBody, RepeatedKeysReachTheReaders) {
  auto body = read_ipc_body(R"({"s":{"theme":"a","theme":"b"},"x":1,"x":2})");
  ASSERT_TRUE(body);
  const auto* top = body->args.node(body->args.value());
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->duplicates.size(), 1u);
  EXPECT_EQ(top->duplicates[0].key, "x");
  const auto* s = body->args.node(body->args.value()["s"]);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->duplicates.size(), 1u);
  EXPECT_EQ(s->duplicates[0].key, "theme");
  EXPECT_EQ(body->args.value()["s"]["theme"], "b");  // the last value, as the reader keeps it
}
