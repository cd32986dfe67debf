/*
 * Builds the application's fixed configuration and parses version numbers. build_app_context takes
 * its version from kAppVersion through parse_semver, and its policy from page_policy, which the
 * asset server also uses when it serves HTML.
 */
#include "shell/app_context.h"

#include <charconv>

#include <fmt/format.h>

namespace app_lib::shell {
namespace {

// Accepts plain decimal digits: "0" passes, while "", "01", "+1" and a number too large for
// unsigned fail. The error quotes the whole version text, not just the part.
std::expected<unsigned, std::string> parse_part(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  if (part.empty() || (part.size() > 1 && part[0] == '0'))
    return std::unexpected(fmt::format("invalid version \"{}\"", whole));
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The end check refuses leftovers such as "3-beta", which from_chars would otherwise read as 3.
  if (ec != std::errc{} || end != part.data() + part.size())
    return std::unexpected(fmt::format("invalid version \"{}\"", whole));
  return value;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::unexpected(fmt::format("invalid version \"{}\"", text));
  auto major = parse_part(text.substr(0, first), text);
  auto minor = parse_part(text.substr(first + 1, second - first - 1), text);
  auto patch = parse_part(text.substr(second + 1), text);
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  return SemVer{*major, *minor, *patch};
}

// Has no script-src, so policy_with_hashes appends one; adding one here would take its other
// branch, which does not supply 'self'.
std::string_view page_policy() {
  return "default-src 'self'; connect-src ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' asset: data: blob:; media-src 'self' blob: asset:; font-src 'self' data:";
}

std::expected<AppContext, std::string> build_app_context() {
  AppContext ctx;
  ctx.version_text = std::string(kAppVersion);
  // Can fail only when kAppVersion is not three dotted numbers.
  auto version = parse_semver(ctx.version_text);
  if (!version) return std::unexpected(version.error());
  ctx.version = *version;
  ctx.description = "velko \u2014 Professional Desktop Broadcast Studio";
  ctx.identifier = "studio.velko.desktop";
  ctx.csp = std::string(page_policy());
  ctx.updater.endpoint = "https://download.velko.studio/latest.json";
  // The release signing key (a minisign public-key file, Base64); the matching secret key signs releases.
  ctx.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMThCQUIyM0M1MThDOEFGQwpSV1Q4aW94UlBMSzZHQVNpT29KWDkwdFNJZFVScU9pb0N2bWJsaUxxOFNidTlQWldCMkVXeDZvdQo=";
  ctx.dev_url = "http://127.0.0.1:5173/";
  return ctx;
}

}  // namespace app_lib::shell
