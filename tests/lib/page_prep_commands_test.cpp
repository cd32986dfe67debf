// The commands the library and playlist workspaces send, with the arguments they
// send them (the list is shared with the page's own tests, which build the same
// arguments from the page's code): every one is answered without an error.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"

namespace {

using velko_test::Json;

// "$name" texts stand for ids answered earlier in the list.
Json with_ids(const Json& args, const std::map<std::string, std::string>& ids) {
  if (args.is_string()) {
    auto it = ids.find(args.get<std::string>());
    return it == ids.end() ? args : Json(it->second);
  }
  if (!args.is_structured()) return args;
  Json out = args;
  for (auto& [key, value] : out.items()) value = with_ids(value, ids);
  return out;
}

TEST(PagePrepCommands, EveryCommandTheWorkspacesSendIsAnswered) {
  VELKO_REQUIRE_PULSE();
  std::ifstream file(std::string(VELKO_TEST_SOURCE_DIR) + "/fixtures/page_prep_commands.json");
  ASSERT_TRUE(file.good());
  const Json list = Json::parse(file);
  ASSERT_GT(list.size(), 20u);

  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-page-prep");
  velko_test::VelkoCmd cmd(home);
  std::map<std::string, std::string> ids;
  for (const auto& step : list) {
    const std::string name = step["cmd"];
    Json answer = cmd.call(name, with_ids(step["args"], ids));
    ASSERT_TRUE(answer.is_object()) << name << ": no answer";
    ASSERT_FALSE(answer.contains("err")) << name << ": " << answer["err"];
    if (step.contains("keep")) ids[step["keep"]] = answer["ok"]["id"];
  }
  EXPECT_TRUE(cmd.quit());
}

}  // namespace
