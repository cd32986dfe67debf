/*
 * Pins the stored JSON form of a broadcast config by pushing text through the reader and comparing
 * the result, the error text or the text written back. Test text starts from a shared default or
 * from a helper that wraps one output's fields. It then goes through the text reader, which adds
 * places to its errors, or through the value reader, which works on parsed JSON. Kind names are
 * checked for keeping their exact spelling. Separate tests cover secret redaction and the JSON of
 * a fresh health and status record. The tests share constants only, so they run in any order.
 */
#include <gtest/gtest.h>

#include "broadcast/config.h"
#include "broadcast/output.h"
#include "broadcast/status.h"
#include "support/json_text.h"

using namespace app_lib::broadcast;

namespace {
// Compared byte for byte with the writer's output, so key order, the lack of spaces and the null
// for an unset webhook all count. It is also used as input, with text added before or after it.
const char* kDefaultText =
    R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[],"webhook_url":null})";

// Takes bare comma-separated fields without braces and inserts them unchecked, so callers can
// repeat or omit keys. It writes no webhook_url, so a successful read of this text also shows that
// the key may be absent.
std::string with_output(const std::string& output_fields) {
  return std::string(
             R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[{)") +
         output_fields + "}]}";
}
}  // namespace

TEST(BroadcastConfig, DefaultWritesTheDocumentedTextAndReadsBack) {
  EXPECT_EQ(write_broadcast_cfg_json(BroadcastCfg{}), kDefaultText);
  auto back = read_broadcast_cfg_json(kDefaultText);
  // ASSERT leaves the test before the dereference below. The streamed error() is evaluated only
  // when the check fails, so it is not called on a success.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, BroadcastCfg{});
}

TEST(BroadcastConfig, OutputRecordKeepsEveryKeyInOrderAndRoundTrips) {
  // max_segments is 2^64-1, the top of the unsigned 64-bit range, so the round trip covers the
  // largest value such a field can hold.
  auto cfg = read_broadcast_cfg_json(with_output(
      R"("id":"o1","output_type":"icecast","label":"Main","enabled":true,"port":8001,"password":"pw","max_segments":18446744073709551615,"srt_latency_ms":200)"));
  ASSERT_TRUE(cfg) << cfg.error();
  auto j = cfg->to_json()["outputs"][0];
  // The text sets 8 keys but 33 come out: fields left unset are written too, as host shows with
  // its null.
  ASSERT_EQ(j.size(), 33u);
  std::vector<std::string> keys;
  // Collects keys in iteration order. JSON that sorted its keys would put "enabled" before "id"
  // and fail the checks below.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys[4], "host");
  EXPECT_EQ(keys.back(), "srt_latency_ms");
  EXPECT_TRUE(j["host"].is_null());
  EXPECT_EQ(j["port"], 8001);
  auto again = read_broadcast_cfg_json(write_broadcast_cfg_json(*cfg));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *cfg);
}

// Each text goes through both readers, which must agree on the message. Some cases fix which error
// wins: a second "enabled" holding null is reported as a duplicate, not as a wrong type. Port
// 70000 is an invalid value because u16 ends at 65535, while 80.5 is an invalid type.
TEST(BroadcastConfig, ReadingTable) {
  // Enough fields for an output to read without error. Cases append to it with a leading comma, so
  // repeating one of its keys makes a duplicate.
  const std::string base = R"("id":"o1","output_type":"icecast","label":"Main","enabled":true)";
  struct {
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {with_output(R"("id":"o1","output_type":"icecast","label":"Main")"), "missing field `enabled`"},
      {with_output(base + R"(,"port":null)"), ""},
      {with_output(base + R"(,"port":70000)"), "invalid value: integer `70000`, expected u16"},
      {with_output(base + R"(,"port":-1)"), "invalid value: integer `-1`, expected u16"},
      {with_output(base + R"(,"port":80.5)"), "invalid type: floating point `80.5`, expected u16"},
      {with_output(base + R"(,"label":"again")"), "duplicate field `label`"},
      {with_output(base + R"(,"added_by_newer_page":{"x":1,"x":2})"), ""},
      // A key no record knows is skipped whatever it holds, also keys of other records.
      {with_output(base + R"(,"added_by_newer_page":{"id":1,"id":2,"enabled":[{"label":1,"label":2}]})"), ""},
      {std::string(R"({"label":1,"label":2,"id":[],"id":{},)") + std::string(kDefaultText).substr(1), ""},
      {with_output(base + R"(,"enabled":null)"), "duplicate field `enabled`"},
      {with_output(R"("id":"o1","output_type":"icecast","label":"Main","enabled":null)"),
       "invalid type: null, expected a boolean"},
      {R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16},"outputs":[]})",
       "missing field `bit_depth`"},
      {R"({"outputs":[]})", "missing field `encoder`"},
      {R"({"encoder":"mp3","outputs":[]})", R"(invalid type: string "mp3", expected struct BroadcastEncoderCfg)"},
      {R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[7]})",
       "invalid type: integer `7`, expected struct BroadcastOutputCfg"},
      {R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":300,"bits_per_sample":16,"bit_depth":16},"outputs":[]})",
       "invalid value: integer `300`, expected u8"},
      {std::string(kDefaultText) + " \n\t", ""},
      // The kinds read as the strings they are written as.
      {with_output(R"("id":"o1","output_type":7,"label":"Main","enabled":true)"),
       "invalid type: integer `7`, expected a string"},
      {with_output(base + R"(,"codec":["opus"])"), "invalid type: sequence, expected a string"},
      {with_output(base + R"(,"codec":null)"), ""},
      {R"({"encoder":{"encoder_type":null,"bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[]})",
       "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_broadcast_cfg_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << " -> " << r.error();
    } else {
      // Stored text: the reader's message, then where the fault is.
      ASSERT_FALSE(r) << c.text;
      // Only the start is compared, because the column depends on the length of each text. The
      // line is 1 in every failing case, since none of those texts holds a line break.
      EXPECT_TRUE(r.error().starts_with(c.error + " at line 1 column ")) << c.text << " -> " << r.error();
    }
    // As a command argument the same value reads by the same rule, without places.
    auto source = app_lib::support::JsonSource::parse(c.text, app_lib::support::JsonSource::Places::Hidden);
    ASSERT_TRUE(source) << c.text;
    // Never named again, so it matters through its lifetime: it must exist before read_json runs
    // and outlive it. An unnamed temporary would be gone by then.
    app_lib::support::ReadingJsonSource reading(*source);
    auto v = BroadcastCfg::read_json(source->value());
    // Here the message must match in full, with no place after it. A text accepted by mistake
    // shows up as "read", so error() is not called on a success.
    if (c.error.empty())
      EXPECT_TRUE(v) << c.text << " -> " << v.error();
    else
      EXPECT_EQ(v ? std::string("read") : v.error(), c.error) << c.text;
  }
}

TEST(BroadcastConfig, TrailingTextAndExtraKeysAreHandled) {
  // Only whitespace may follow the document; the reading table holds the accepted case. A stray
  // letter or a second whole document is refused.
  EXPECT_FALSE(read_broadcast_cfg_json(std::string(kDefaultText) + "x"));
  EXPECT_FALSE(read_broadcast_cfg_json(std::string(kDefaultText) + kDefaultText));
  auto r = read_broadcast_cfg_json(
      R"({"future":[1,2],"encoder":{"encoder_type":"aac","bitrate_kbps":0,"quality":0,"bits_per_sample":0,"bit_depth":0},"outputs":[],"webhook_url":""})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->webhook_url, "");
  // Unknown keys are skipped on reading and not kept, so writing the config back drops them.
  EXPECT_EQ(write_broadcast_cfg_json(*r).find("future"), std::string::npos);
}

TEST(BroadcastConfig, ValueReaderMatchesTextReader) {
  auto j =
      app_lib::support::Json::parse(with_output(R"("id":"o1","output_type":"x","label":"L","enabled":false,"port":0)"));
  // No ReadingJsonSource is alive here, so the value reader must also work on plain parsed JSON.
  auto r = BroadcastCfg::read_json(j);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outputs[0].port, 0);  // odd values are refused only when a pipeline is built
}

TEST(BroadcastConfig, KindsAreReadOnceAndOtherTypesKeepTheirText) {
  for (std::size_t i = 0; i < kOutputKindNames.size(); ++i) {
    auto t = OutputType::read_json(app_lib::support::Json(kOutputKindNames[i]));
    ASSERT_TRUE(t);
    // The cast ties the order of the name table to the enum's numbering: reordering one without
    // the other fails here.
    EXPECT_EQ(t->kind(), static_cast<OutputKind>(i)) << kOutputKindNames[i];
    EXPECT_EQ(t->to_json(), kOutputKindNames[i]);
  }
  for (std::size_t i = 0; i < kEncoderKindNames.size(); ++i) {
    auto t = EncoderType::of_text(kEncoderKindNames[i]);
    EXPECT_EQ(t.kind(), static_cast<EncoderKind>(i)) << kEncoderKindNames[i];
    EXPECT_EQ(t.text(), kEncoderKindNames[i]);
  }
  // Types no kind has read fine (the builder refuses them) and are stored back as written.
  const std::string text =
      R"({"encoder":{"encoder_type":"ogg","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[)"
      R"({"id":"o1","output_type":"Icecast","label":"L","enabled":true,"codec":"OPUS"}]})";
  auto cfg = read_broadcast_cfg_json(text);
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_FALSE(cfg->encoder.encoder_type.kind());
  EXPECT_EQ(cfg->encoder.encoder_type.text(), "ogg");
  EXPECT_FALSE(cfg->outputs[0].output_type.kind());
  // Matching is case-sensitive: "Icecast" is not the kind "icecast", and "OPUS" is not "opus".
  EXPECT_NE(cfg->outputs[0].output_type, OutputKind::Icecast);
  EXPECT_NE(*cfg->outputs[0].codec, EncoderKind::Opus);
  auto j = cfg->to_json();
  EXPECT_EQ(j["encoder"]["encoder_type"], "ogg");
  EXPECT_EQ(j["outputs"][0]["output_type"], "Icecast");
  EXPECT_EQ(j["outputs"][0]["codec"], "OPUS");
  EXPECT_EQ(OutputType().text(), "");
  EXPECT_EQ(BroadcastEncoderCfg().encoder_type, EncoderKind::Mp3);
}

// Secrets are replaced one after another in list order, each over the previous result, markers
// included. With {"secret", "RED"}, "x secret y" becomes "x [REDACTED] y", then "x
// [[REDACTED]ACTED] y"; in the reverse order RED finds nothing at first and the marker stays
// whole. Within one secret the search goes on after the inserted marker, or RED would match inside
// its own replacement forever.
TEST(RedactSecrets, Table) {
  struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string want;
  } cases[] = {
      {"auth pw failed", {}, "auth pw failed"},
      {"auth pw failed", {"", ""}, "auth pw failed"},
      {"pw and pw again", {"pw"}, "[REDACTED] and [REDACTED] again"},
      {"aaaa", {"aa"}, "[REDACTED][REDACTED]"},
      {"x secret y", {"secret", "RED"}, "x [[REDACTED]ACTED] y"},
      {"x secret y", {"RED", "secret"}, "x [REDACTED] y"},
      {"x s3cr3t y", {"s3cr3t", "ACT"}, "x [RED[REDACTED]ED] y"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text, c.secrets), c.want) << c.text;
}

TEST(OutputHealth, FreshRecordAndStatusCounting) {
  auto h = OutputHealth::make("o1", "Main", OutputKind::Icecast);
  EXPECT_EQ(
      h.to_json().dump(),
      R"({"id":"o1","label":"Main","output_type":"icecast","state":"stopped","last_error":null,"retry_count":0,"reconnect_count":0,"dropped_frames":0,"bytes_sent":0})");
  // Each active state adds 1, so 4 means that two of the six listed are inactive; Failed is
  // checked to be one of them. The list is written by hand, so a new state must be added to it to
  // be counted.
  int active = 0;
  for (auto s : {OutputState::Starting, OutputState::OnAir, OutputState::Degraded, OutputState::Reconnecting,
                 OutputState::Failed, OutputState::Stopped})
    active += is_active(s);
  EXPECT_EQ(active, 4);
  EXPECT_FALSE(is_active(OutputState::Failed));
  BroadcastStatus st;
  st.encoder_type = EncoderKind::Mp3;
  st.outputs.push_back(h);
  // output_count stays 0 although one output was pushed: the counts are fields of their own, not
  // taken from the list. Only the start of the text is compared.
  EXPECT_TRUE(st.to_json().dump().starts_with(
      R"({"running":false,"encoder_type":"mp3","output_count":0,"enabled_output_count":0,"outputs":[{"id":"o1")"));
}
