// The embedded table against the build output it was generated from.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/files.h"
#include "shell/asset_server.h"
#include "shell/asset_table.h"

namespace fs = std::filesystem;
using app_lib::shell::embedded_assets;
using app_lib::shell::serve_asset;
using velko_test::read_file;

namespace {

// The tests below find each file's table key by its position under this folder.
const fs::path kWebBuild = fs::path(VELKO_SOURCE_ROOT) / "web" / "build";

// Gives the form a Content-Security-Policy uses to admit an inline script: the quoted word
// sha256-, then the digest in standard Base64. A 32-byte digest becomes 44 characters, and the
// buffer length macro adds one for the terminating NUL.
std::string sha256_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace

TEST(EmbeddedAssets, EveryBuiltFileRoundTripsByteForByte) {
  if (!fs::exists(kWebBuild / "index.html")) GTEST_SKIP() << "web/build has not been built";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kWebBuild)) {
    if (!entry.is_regular_file()) continue;
    // Table keys are paths below the build folder with forward slashes and a leading one:
    // web/build/sounds/a.wav is looked up as /sounds/a.wav.
    std::string key = "/" + fs::relative(entry.path(), kWebBuild).generic_string();
    auto bytes = embedded_assets().get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    ++files;
  }
  // A nearly empty build folder would let the loop pass after checking almost nothing, so at least
  // six files are required.
  EXPECT_GT(files, 5u);
}

TEST(EmbeddedAssets, PageAnswersForRootAndUnknownRoutes) {
  auto page = embedded_assets().get("/index.html");
  ASSERT_TRUE(page);
  for (const char* path : {"/", "/index.html", "/settings", "/settings/", "/no/such/file.js", ""}) {
    auto served = serve_asset(embedded_assets(), path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, "/index.html") << path;
    EXPECT_EQ(served->content_type, "text/html;charset=utf-8") << path;
    // The flag separates a request for the page itself from one that got it for want of a match:
    // /settings and /no/such/file.js are fallbacks, while the empty path counts as the root.
    EXPECT_EQ(served->fallback,
              std::string_view(path) != "/" && std::string_view(path) != "/index.html" && std::string_view(path) != "")
        << path;
  }
}

TEST(EmbeddedAssets, ServedPolicyCarriesTheBootScriptHash) {
  if (!fs::exists(kWebBuild / "index.html")) GTEST_SKIP() << "web/build has not been built";
  // sodium_init answers 1 when it has already run, so only a negative result is a failure.
  ASSERT_GE(sodium_init(), 0);
  std::string html = read_file(kWebBuild / "index.html");
  auto open = html.find("<script>");
  auto close = html.find("</script>", open);
  ASSERT_NE(open, std::string::npos);
  // The hash has to cover exactly the text between the tags, whitespace included. The 8 is the
  // length of the opening tag: with it at 100 and the closing one at 150, 42 characters from 108
  // are taken.
  std::string boot = html.substr(open + 8, close - open - 8);

  auto served = serve_asset(embedded_assets(), "/");
  ASSERT_TRUE(served);
  EXPECT_NE(served->policy.find(sha256_source(boot)), std::string::npos) << served->policy;
  EXPECT_NE(served->policy.find(sha256_source(std::string(embedded_assets().init_script()))), std::string::npos);
  // The page itself carries the same policy, ahead of its scripts.
  auto meta = served->body.find("http-equiv=\"Content-Security-Policy\"");
  ASSERT_NE(meta, std::string::npos);
  // A policy in a meta element governs only what the parser meets after it.
  EXPECT_LT(meta, served->body.find("<script"));
  // An altered boot script has another hash, which the policy does not admit.
  EXPECT_EQ(served->policy.find(sha256_source(boot + " ")), std::string::npos);
}

TEST(EmbeddedAssets, BuiltInSoundsAreInTheTable) {
  for (const char* name : {"/sounds/time_pips.wav", "/sounds/beep_confirm.wav", "/sounds/door_bell.wav"}) {
    auto wav = embedded_assets().get(name);
    ASSERT_TRUE(wav) << name;
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
  }
}
