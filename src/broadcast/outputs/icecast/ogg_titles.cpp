/*
 * push cuts the incoming bytes into whole pages and hands each to take_page, which sends the page
 * held before it and holds the new one instead. When a title waits and enough audio is remembered,
 * take_page first calls start_link, which closes the stream with the held page and writes the
 * opening of a new one. From then on the encoder's pages are renumbered to fit that link. remember
 * keeps the recent packets that start_link repeats, so it has to see each audio page with its
 * granule position still as the encoder gave it.
 */
#include "broadcast/outputs/icecast/ogg_titles.h"

#include <cstring>
#include <random>

#include "broadcast/encoders/opus/encoder.h"
#include "broadcast/encoders/opus/ogg.h"
#include "support/utf8.h"

namespace app_lib::broadcast::outputs::icecast {

namespace {

namespace ogg = encoders::opus;

// The granule value of a page on which no packet ends; it must be passed on unchanged, never
// shifted.
constexpr std::uint64_t kNoGranule = ~std::uint64_t{0};
// What a decoder needs before its output is right (RFC 7845: 80 ms at 48 kHz).
constexpr std::uint64_t kPreRoll = 3840;

// Overwrites bytes that must already exist. 3840 (0x0F00) in two bytes becomes 00 0F.
void put_le(broadcast::Bytes& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get_le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

void append_le32(broadcast::Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A comment is a 32-bit length and then the bytes, with no terminator.
void append_comment(broadcast::Bytes& out, std::string_view text) {
  append_le32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The packet of a page that holds one whole packet (as the encoder writes them).
std::span<const std::uint8_t> single_packet(std::span<const std::uint8_t> page) {
  // The fixed header is 27 bytes and byte 26 counts the lacing entries after it, so the page must
  // be whole.
  const std::size_t at = 27 + static_cast<std::size_t>(page[26]);
  return page.subspan(at);
}

bool packet_starts(std::span<const std::uint8_t> page, const char* magic) {
  const auto p = single_packet(page);
  const std::size_t n = std::strlen(magic);
  return p.size() >= n && std::memcmp(p.data(), magic, n) == 0;
}

// The checksum is computed with its own field at zero and covers the header too, so this must
// follow the last change to a page.
void seal(broadcast::Bytes& page) {
  put_le(page, 22, 0, 4);
  put_le(page, 22, ogg::ogg_crc32(page), 4);
}

// Two links in a row must differ in serial number, or a decoder could not tell them apart.
std::uint32_t new_serial(std::uint32_t not_this) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uint32_t s;
  do s = rng();
  while (s == not_this);
  return s;
}

// A comment's text, valid UTF-8 and cut on a character boundary to a size a page carries.
std::string comment_text(std::string_view text) {
  constexpr std::size_t kMaxComment = 8000;
  std::string t = support::utf8_lossy(text);
  if (t.size() <= kMaxComment) return t;
  // Bytes of the form 10xxxxxx continue a character. If a two-byte letter fills bytes 7999 and
  // 8000, the cut moves back to 7999 and the letter goes whole.
  std::size_t cut = kMaxComment;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  t.resize(cut);
  return t;
}

}  // namespace

broadcast::Bytes opus_tags_with_title(std::string_view title, std::string_view artist) {
  broadcast::Bytes p{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  append_comment(p, ogg::kVendor);
  const std::string t = comment_text(title), a = comment_text(artist);
  // The count must match the comments appended below: 0, 1 or 2.
  append_le32(p, static_cast<std::uint32_t>(!t.empty() + !a.empty()));
  if (!t.empty()) append_comment(p, "TITLE=" + t);
  if (!a.empty()) append_comment(p, "ARTIST=" + a);
  return p;
}

// Only stores the title; a second call before the link changes replaces the first.
void OggTitles::set_title(std::string title, std::string artist) {
  next_ = Title{std::move(title), std::move(artist)};
}

// A title still waiting outlives the reset and is used on the new connection.
void OggTitles::reset() {
  const auto next = std::move(next_);
  *this = OggTitles();
  next_ = next;
}

void OggTitles::push(std::span<const std::uint8_t> bytes, broadcast::Bytes& out) {
  if (passthrough_) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return;
  }
  partial_.insert(partial_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (true) {
    const auto rest = std::span<const std::uint8_t>(partial_).subspan(at);
    // Fewer than four bytes cannot be judged yet and wait in partial_.
    if (rest.size() >= 4 && std::memcmp(rest.data(), "OggS", 4) != 0) {
      // Not an Ogg stream after all: everything goes as it came, from now on.
      passthrough_ = true;
      out.insert(out.end(), held_.begin(), held_.end());
      out.insert(out.end(), rest.begin(), rest.end());
      held_.clear();
      partial_.clear();
      return;
    }
    const std::size_t n = ogg::ogg_page_length(rest);
    if (n == 0) break;
    take_page(broadcast::Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n)), out);
    at += n;
  }
  partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(at));
}

void OggTitles::take_page(broadcast::Bytes page, broadcast::Bytes& out) {
  const bool begins = page[5] & ogg::kOggBeginOfStream;
  const bool ends = page[5] & ogg::kOggEndOfStream;
  if (begins && packet_starts(page, "OpusHead")) {
    // The encoder's own stream begins (again): it goes as it is.
    head_.assign(single_packet(page).begin(), single_packet(page).end());
    chained_ = false;
    out.insert(out.end(), held_.begin(), held_.end());
    held_ = std::move(page);
    held_is_audio_ = false;
    return;
  }
  const bool audio = !packet_starts(page, "OpusTags");
  // The held page must be audio, since start_link marks it as the end of the stream. This runs
  // before remember, so the new page is not among the repeated packets and does not go out twice.
  if (audio && next_ && held_is_audio_ && !head_.empty() && recent_samples_ >= kPreRoll) start_link(out);
  out.insert(out.end(), held_.begin(), held_.end());
  const std::uint64_t granule = get_le(page, 6, 8);
  if (audio && granule != kNoGranule) remember(page, granule);
  if (chained_) {
    put_le(page, 6, granule == kNoGranule ? granule : granule - base_, 8);
    put_le(page, 14, serial_, 4);
    put_le(page, 18, sequence_++, 4);
    seal(page);
  }
  // Updated only after remember, which needs the previous position to get the packet's length.
  if (audio && granule != kNoGranule) last_granule_ = granule;
  held_ = std::move(page);
  held_is_audio_ = audio;
  if (ends) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    // With nothing held, this flag keeps start_link away from an empty page.
    held_is_audio_ = false;
  }
}

void OggTitles::remember(std::span<const std::uint8_t> page, std::uint64_t granule) {
  // A packet's length is known from the page before it.
  if (last_granule_ != 0 && granule > last_granule_) {
    const auto packet = single_packet(page);
    recent_.push_back({broadcast::Bytes(packet.begin(), packet.end()), granule - last_granule_});
    recent_samples_ += recent_.back().samples;
    // Drops the oldest packet only while the others still cover 3840 samples. With packets of 960,
    // the fifth makes 4800, and dropping one leaves four.
    while (recent_samples_ - recent_.front().samples >= kPreRoll) {
      recent_samples_ -= recent_.front().samples;
      recent_.pop_front();
    }
  }
}

void OggTitles::start_link(broadcast::Bytes& out) {
  // The link on air ends with the page held back.
  held_[5] |= ogg::kOggEndOfStream;
  seal(held_);
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();

  serial_ = new_serial(serial_);
  broadcast::Bytes head = head_;
  if (head.size() >= 12) put_le(head, 10, recent_samples_, 2);  // pre-skip: the repeated packets
  auto page = ogg::ogg_page(ogg::kOggBeginOfStream, 0, serial_, 0, head);
  out.insert(out.end(), page.begin(), page.end());
  page = ogg::ogg_page(ogg::kOggContinued, 0, serial_, 1, opus_tags_with_title(next_->title, next_->artist));
  out.insert(out.end(), page.begin(), page.end());
  // OpusHead and OpusTags took page numbers 0 and 1.
  sequence_ = 2;
  std::uint64_t granule = 0;
  for (const auto& r : recent_) {
    granule += r.samples;
    page = ogg::ogg_page(ogg::kOggContinued, granule, serial_, sequence_++, r.packet);
    out.insert(out.end(), page.begin(), page.end());
  }
  // Makes the encoder's positions follow the repeated packets: with the last at 96000 and 3840
  // repeated, the base is 92160, and the next page at 96960 goes out as 4800.
  base_ = last_granule_ - recent_samples_;
  chained_ = true;
  next_.reset();
}

}  // namespace app_lib::broadcast::outputs::icecast
