// Titles for an Ogg Opus mount. Icecast passes an Ogg stream's titles on from the
// stream's own comment header (it ignores the admin page's for Ogg), so at a title
// change the stream goes on as a new chained link: the last page of the link on air is
// marked end of stream, then a new serial number begins with OpusHead and OpusTags with
// TITLE and ARTIST. A new link's decoder starts cold, so the link first repeats the last
// 80 ms of packets, which its pre-skip drops again: the audio goes on without a gap or a
// repeat. The encoder's pages follow under that serial with their own page numbers and
// granule positions counted from the link's start. One page is held back to be marked
// when a change comes; a change waits until 80 ms of audio have gone out.
//
//   OggTitles titles;
//   titles.set_title("Song", "Band");     // the next page begins a new link
//   titles.push(pages, out);              // what goes to the server
//
// Bytes that are not Ogg pass unchanged. Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "broadcast/encoder.h"

namespace app_lib::broadcast::outputs::icecast {

// The OpusTags packet of RFC 7845 with TITLE and ARTIST (each left out when empty).
broadcast::Bytes opus_tags_with_title(std::string_view title, std::string_view artist);

class OggTitles {
 public:
  void set_title(std::string title, std::string artist);
  // Appends to `out` what goes to the server for `bytes` (pages whole or cut anywhere).
  void push(std::span<const std::uint8_t> bytes, broadcast::Bytes& out);
  // A new stream (a new source connection): nothing held, no link of ours.
  void reset();

 private:
  struct Title {
    std::string title;
    std::string artist;
  };
  struct Recent {
    broadcast::Bytes packet;
    std::uint64_t samples;
  };
  void take_page(broadcast::Bytes page, broadcast::Bytes& out);
  void remember(std::span<const std::uint8_t> page, std::uint64_t granule);
  void start_link(broadcast::Bytes& out);

  bool passthrough_ = false;  // the stream is not Ogg
  broadcast::Bytes partial_;  // the start of a page not yet whole
  broadcast::Bytes held_;     // the last page, ready to go
  bool held_is_audio_ = false;
  broadcast::Bytes head_;  // the stream's OpusHead packet
  std::optional<Title> next_;
  bool chained_ = false;  // pages now go out under a link of ours
  std::uint32_t serial_ = 0;
  std::uint32_t sequence_ = 0;
  std::uint64_t base_ = 0;          // the input's granule position where our link began
  std::uint64_t last_granule_ = 0;  // the input's last granule position
  std::deque<Recent> recent_;       // the last packets, at least 80 ms of them once there are
  std::uint64_t recent_samples_ = 0;
};

}  // namespace app_lib::broadcast::outputs::icecast
