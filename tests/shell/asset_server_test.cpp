// Lookup order, fallback, content types and the page policy over a small table
// that the test compresses itself.
#include <gtest/gtest.h>

#include <array>
#include <brotli/encode.h>

#include "shell/app_context.h"
#include "shell/asset_server.h"
#include "shell/asset_table.h"

using namespace app_lib::shell;

namespace {

std::string pack(const std::string& text) {
  // Passed as the room available and overwritten by the encoder with the bytes it used, which is
  // why the string is cut to this size afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Keys with the text each file holds; "/broken.js" gets a cut-off stream.
struct Fixture {
  // The compressed files one after another. A record finds its file by offset and length.
  std::string blob;
  std::vector<AssetRecord> records;
  // Owns the texts that the keys in records point to, so it has to live as long as they do.
  std::vector<std::string> keys;
  std::array<std::string_view, 1> global{{"'sha256-GLOBAL'"}};
  std::array<std::string_view, 1> page_hashes{{"'sha256-BOOT'"}};
  // Refers to page_hashes, which must stay declared above it because members are initialised in
  // the order of declaration.
  std::array<HtmlScriptHashes, 1> html{{{"/index.html", page_hashes}}};
  // Points into the other members, so a copied or moved Fixture would still refer to the old
  // object. Each test builds its own in place.
  AssetTableData data;

  Fixture() {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/about.html", "<html><head></head>about</html>"},
        {"/app.js", "console.log(1)"},
        {"/broken.js", "this stream is cut short on purpose, several words long"},
        {"/docs/index.html", "<html><head></head>docs</html>"},
        {"/index.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>page</body></html>"},
        {"/space name.txt", "spaced"},
    };
    keys.reserve(files.size());
    for (const auto& [key, text] : files) {
      std::string packed = pack(text);
      // Half a stream has a valid start but no end, so the key exists while its content cannot be
      // decoded.
      if (key == "/broken.js") packed.resize(packed.size() / 2);
      keys.push_back(key);
      // The offset is the size of the blob before this file is appended. The key stays empty until
      // the list of keys is complete.
      records.push_back({std::string_view(), blob.size(), packed.size()});
      blob += packed;
    }
    // Set only after the last push_back, because a vector that grows moves its strings and would
    // leave earlier views dangling. The blob's address is taken after the loop for the same
    // reason.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].key = keys[i];
    data = AssetTableData{records, reinterpret_cast<const unsigned char*>(blob.data()), global, html, ""};
  }
};

}  // namespace

// The rows cover the steps in turn: /about finds /about.html, /docs finds /docs/index.html, and
// what matches nothing gets the start page with fallback set. Escapes are decoded and the query is
// cut off before the lookup, and case matters, so /App.js falls back. Broken files and bad escapes
// fall back as well.
TEST(AssetServer, LooksUpExactThenHtmlThenIndexThenFallsBackToThePage) {
  Fixture f;
  AssetTable table(f.data);
  struct Case {
    const char* request;
    const char* key;
    bool fallback;
  } cases[] = {
      {"/", "/index.html", false},
      {"/app.js", "/app.js", false},
      {"/about", "/about.html", false},
      {"/about/", "/about.html", false},
      {"/docs", "/docs/index.html", false},
      {"/%61pp.js", "/app.js", false},
      {"/space%20name.txt", "/space name.txt", false},
      {"/app.js?v=2", "/app.js", false},
      {"/App.js", "/index.html", true},
      {"/settings", "/index.html", true},
      {"/broken.js", "/index.html", true},
      {"/bad%zzescape", "/index.html", true},
      {"/%00", "/index.html", true},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->fallback, c.fallback) << c.request;
  }
}

TEST(AssetServer, BrokenOrTruncatedStreamsCountAsMissing) {
  Fixture f;
  AssetTable table(f.data);
  EXPECT_FALSE(table.get("/broken.js"));
  EXPECT_FALSE(table.get("/nope"));
  EXPECT_EQ(table.get("/app.js").value_or(""), "console.log(1)");
  std::string valid = pack("abc");
  // One byte after a complete stream makes the whole input invalid, so a wrong length in a record
  // does not go unnoticed.
  std::string trailing = valid + "x";
  EXPECT_TRUE(brotli_decompress(reinterpret_cast<const unsigned char*>(valid.data()), valid.size()));
  EXPECT_FALSE(brotli_decompress(reinterpret_cast<const unsigned char*>(trailing.data()), trailing.size()));
  EXPECT_FALSE(brotli_decompress(nullptr, 0));
}

TEST(AssetServer, LargeFilesDecodeWhole) {
  std::string big;
  // Gives close to a megabyte of varied digits. The largest product is 199,999 * 7919 =
  // 1,583,792,081, which still fits a 32-bit int, so a higher loop count needs a wider type.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 100003);
  std::string packed = pack(big);
  auto out = brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, big);
}

// The start page gets the global hash followed by its own. /about.html has no entry in the html
// list and gets the global one alone, and a script file gets no policy.
TEST(AssetServer, OnlyPagesCarryThePolicyWithTheirHashes) {
  Fixture f;
  AssetTable table(f.data);
  auto page = serve_asset(table, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->policy, std::string(page_policy()) + "; script-src 'self' 'sha256-GLOBAL' 'sha256-BOOT'");
  auto about = serve_asset(table, "/about");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->policy, std::string(page_policy()) + "; script-src 'self' 'sha256-GLOBAL'");
  auto js = serve_asset(table, "/app.js");
  ASSERT_TRUE(js);
  EXPECT_TRUE(js->policy.empty());
  EXPECT_EQ(js->body, "console.log(1)");
  // The meta element opens the head, before anything the page holds.
  EXPECT_EQ(page->body.find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self';"),
            page->body.find("<head>"));
}

TEST(AssetServer, ExistingScriptSrcGainsTheHashes) {
  // The hash joins the existing script-src, because browsers ignore a second directive of the same
  // name.
  EXPECT_EQ(policy_with_hashes("default-src 'self'; script-src 'self' x:; img-src data:", {"'sha256-A'"}),
            "default-src 'self'; script-src 'self' x: 'sha256-A'; img-src data:");
  // Without a head the element goes to the very front. Quotes and ampersands are escaped so that
  // the policy cannot end the attribute early.
  EXPECT_EQ(insert_policy_meta("<p>no head</p>", "a \"b\" & c"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &amp; c\"><p>no head</p>");
}

// The extension is compared without regard to case and taken from the last path segment only, so
// /dir.js/file counts as having none and gets the general binary type.
TEST(AssetServer, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/_app/x.js", "text/javascript"},
      {"/a.CSS", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/images/logo.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/sounds/time_pips.wav", "audio/wav"},
      {"/robots.txt", "text/plain"},
      {"/x.png", "image/png"},
      {"/noextension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetServer, PercentDecoding) {
  // The "!" stands in for a failed decode and differs from the expected text, so a failure shows
  // up as a plain mismatch.
  EXPECT_EQ(percent_decode("/a%20b%2Fc").value_or("!"), "/a b/c");
  EXPECT_EQ(percent_decode("%e2%80%94").value_or("!"), "\xe2\x80\x94");
  // Cut-off escapes and digits that are not hexadecimal are refused, and so is %00, although it is
  // well formed.
  for (const char* bad : {"%", "%4", "%g0", "abc%0", "%00"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}
