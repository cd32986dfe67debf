// The kinds of broadcast output and of shared encoder, read once from the texts the
// configuration names them by, and `NamedKind`, a kind as a configuration holds it.
//
//   auto t = OutputType::read_json(Json("srt"));   // t->kind() == OutputKind::Srt
//   auto odd = OutputType::of_text("carrier_pigeon");   // no kind; text() gives it back
//   cfg.encoder.encoder_type = EncoderKind::Opus;
//
// A text that names no kind reads fine and is kept as written: the configuration
// stores and answers it unchanged, and the builder refuses it by that text. Texts are
// matched exactly (case-sensitive).
// Thread contract: plain values, any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::broadcast {

enum class OutputKind { Icecast, Shoutcast, File, WavRecorder, FlacRecorder, Srt, Rtp, Hls, LocalDevice };
inline constexpr std::array<std::string_view, 9> kOutputKindNames{
    "icecast", "shoutcast", "file", "wav_recorder", "flac_recorder", "srt", "rtp", "hls", "local_device"};

// AAC is a kind the builder knows only to refuse (no licence to ship its encoder).
enum class EncoderKind { Mp3, Opus, Wav, Flac, Passthrough, Aac };
inline constexpr std::array<std::string_view, 6> kEncoderKindNames{"mp3", "opus", "wav", "flac", "passthrough", "aac"};

template <class Kind, const auto& Names>
class NamedKind {
 public:
  // The empty text, which names no kind.
  NamedKind() = default;
  NamedKind(Kind kind) : kind_(kind) {}

  static NamedKind of_text(std::string_view text) {
    const auto* hit = std::find(Names.begin(), Names.end(), text);
    if (hit != Names.end()) return NamedKind(static_cast<Kind>(hit - Names.begin()));
    NamedKind other;
    other.other_ = text;
    return other;
  }
  // Any string; anything else fails as a string field does ("invalid type: ..., expected a string").
  static std::expected<NamedKind, std::string> read_json(const support::Json& j) {
    auto text = support::read_json<std::string>(j);
    if (!text) return std::unexpected(std::move(text.error()));
    return of_text(*text);
  }
  support::Json to_json() const { return support::Json(text()); }

  // None for a text that names no kind.
  std::optional<Kind> kind() const { return kind_; }
  std::string_view text() const { return kind_ ? Names[static_cast<std::size_t>(*kind_)] : std::string_view(other_); }

  bool operator==(const NamedKind&) const = default;

 private:
  std::optional<Kind> kind_;
  std::string other_;  // the text, when it names no kind
};

using OutputType = NamedKind<OutputKind, kOutputKindNames>;
using EncoderType = NamedKind<EncoderKind, kEncoderKindNames>;

}  // namespace app_lib::broadcast
