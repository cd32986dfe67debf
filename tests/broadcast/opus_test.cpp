// The Opus in Ogg encoder: header pages, page layout and CRC, granule positions, the
// end-of-stream page, the resampler's frame count, and the bit rate rule; a file of its
// pages is read back by libogg and decoded by ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <fstream>

#include "broadcast/encoders/opus/encoder.h"
#include "broadcast/encoders/opus/ogg.h"
#include "test_support.h"

using namespace app_lib::broadcast;
namespace op = app_lib::broadcast::encoders::opus;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;

namespace {

struct Page {
  std::uint8_t type;
  std::uint64_t granule;
  std::uint32_t serial;
  std::uint32_t sequence;
  std::uint32_t crc;
  Bytes packet;
  Bytes raw;
};

std::uint64_t le(const Bytes& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Splits bytes into pages, failing the test on anything that is not a whole page.
std::vector<Page> pages_of(const Bytes& bytes) {
  std::vector<Page> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t len = op::ogg_page_length(std::span(bytes).subspan(at));
    EXPECT_GT(len, 0u) << "no page at " << at;
    if (len == 0) break;
    Bytes raw(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + len));
    const std::size_t segs = raw[26];
    out.push_back({raw[5], le(raw, 6, 8), static_cast<std::uint32_t>(le(raw, 14, 4)),
                   static_cast<std::uint32_t>(le(raw, 18, 4)), static_cast<std::uint32_t>(le(raw, 22, 4)),
                   Bytes(raw.begin() + static_cast<std::ptrdiff_t>(27 + segs), raw.end()), raw});
    at += len;
  }
  return out;
}

}  // namespace

TEST(OpusEncoder, HeaderPagesThenAudioPagesWithTheGranuleRule) {
  op::OpusEncoder enc(128);
  enc.init(48000, 2);
  auto first = pages_of(enc.encode(tone(100)));  // shorter than a frame: headers only
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].type, op::kOggBeginOfStream);
  EXPECT_EQ(first[0].granule, 0u);
  EXPECT_EQ(first[0].sequence, 0u);
  EXPECT_EQ(first[1].type, 0);
  EXPECT_EQ(first[1].granule, 0u);
  EXPECT_EQ(first[1].sequence, 1u);
  EXPECT_EQ(first[0].serial, enc.serial());
  EXPECT_EQ(first[0].packet, op::opus_head_packet(2, 48000));
  ASSERT_EQ(first[0].packet.size(), 19u);
  EXPECT_EQ(le(first[0].packet, 10, 2), 3840u);
  EXPECT_EQ(le(first[0].packet, 12, 4), 48000u);
  ASSERT_EQ(first[1].packet.size(), 29u);
  EXPECT_EQ(std::string(first[1].packet.begin() + 12, first[1].packet.begin() + 25), "velko-desktop");
  EXPECT_EQ(enc.stream_headers(), [&] {
    Bytes b = first[0].raw;
    b.insert(b.end(), first[1].raw.begin(), first[1].raw.end());
    return b;
  }());

  auto audio = pages_of(enc.encode(tone(3000, 440, 48000, 100)));  // 3100 frames: three packets
  ASSERT_EQ(audio.size(), 3u);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    EXPECT_EQ(audio[i].sequence, 2 + i);
    EXPECT_EQ(audio[i].granule, 4800 + 960 * i);
    EXPECT_EQ(audio[i].type, 0);
    EXPECT_LE(audio[i].packet.size(), op::kMaxPacket);
  }
  // 220 frames wait; the flush pads them to one frame and marks its page the end.
  auto tail = pages_of(enc.flush());
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].type, op::kOggEndOfStream);
  EXPECT_EQ(tail[0].granule, 4800u + 960 * 3);
  EXPECT_TRUE(enc.flush().empty());  // nothing pending: no second end-of-stream page

  // Every page's stored CRC is the CRC of the page with that field zeroed.
  for (const auto* pages : {&first, &audio, &tail})
    for (const auto& p : *pages) {
      Bytes z = p.raw;
      std::fill(z.begin() + 22, z.begin() + 26, 0);
      EXPECT_EQ(op::ogg_crc32(z), p.crc);
    }

  // A second init is a new logical stream.
  const auto serial = enc.serial();
  enc.init(48000, 2);
  auto again = pages_of(enc.encode(tone(960)));
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2].sequence, 2u);
  EXPECT_EQ(again[2].granule, 4800u);
  EXPECT_NE(enc.serial(), serial);
}

TEST(OggPage, LacingCrcTableAndHeaderDetection) {
  EXPECT_EQ(op::ogg_crc32(std::vector<std::uint8_t>{}), 0u);
  EXPECT_EQ(op::ogg_crc32(std::vector<std::uint8_t>{1}), 0x04C11DB7u);  // table entry 1 is the polynomial
  struct {
    std::size_t length;
    std::vector<std::uint8_t> lacing;
  } cases[] = {{0, {0}}, {254, {254}}, {255, {255, 0}}, {256, {255, 1}}, {510, {255, 255, 0}}};
  for (const auto& c : cases) {
    Bytes packet(c.length, 7);
    auto page = op::ogg_page(0, 1, 2, 3, packet);
    ASSERT_EQ(page[26], c.lacing.size()) << c.length;
    EXPECT_TRUE(std::equal(c.lacing.begin(), c.lacing.end(), page.begin() + 27)) << c.length;
    EXPECT_EQ(op::ogg_page_length(page), page.size());
    EXPECT_EQ(op::ogg_page_length(std::span(page).first(page.size() - 1)), 0u);  // cut short
  }
  op::OpusEncoder enc(64);
  enc.init(48000, 2);
  auto headers = enc.stream_headers();
  EXPECT_EQ(op::ogg_stream_header_length(headers), headers.size());
  auto with_audio = enc.encode(tone(960));
  EXPECT_EQ(op::ogg_stream_header_length(with_audio), headers.size());
  EXPECT_EQ(op::ogg_stream_header_length(enc.encode(tone(960))), 0u);  // audio pages only
}

TEST(OpusEncoder, BitRateRuleAndResamplingTo48k) {
  struct {
    std::uint32_t kbps;
    std::int32_t bps;
  } rates[] = {{128, 110400}, {64, 49600}, {32, 24000}, {8, 24000}, {510, 473300}};
  for (const auto& r : rates) EXPECT_EQ(op::opus_bitrate_bps(r.kbps), r.bps) << r.kbps;

  // 44.1 kHz in: 441 input frames give 480 output frames over time, so one second of
  // input makes 50 packets (give or take the one the interpolation still holds).
  op::OpusEncoder enc(128);
  enc.init(44100, 2);
  std::size_t pages = 0;
  for (int block = 0; block < 100; ++block) pages += pages_of(enc.encode(tone(441, 440, 44100, 441 * block))).size();
  EXPECT_GE(pages, 2u + 49);
  EXPECT_LE(pages, 2u + 50);
  const auto head = pages_of(enc.stream_headers());
  EXPECT_EQ(le(head[0].packet, 12, 4), 44100u);  // the input rate is recorded
}

TEST(OpusEncoder, FileOfItsPagesPassesLibOggAndDecodes) {
  TempHome home;
  const auto path = home / "tone.opus";
  op::OpusEncoder enc(96);
  enc.init(48000, 2);
  Bytes all;
  for (int b = 0; b < 48; ++b) {  // about one second
    auto bytes = enc.encode(tone(1024, 440, 48000, 1024 * b));
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  auto tail = enc.flush();
  all.insert(all.end(), tail.begin(), tail.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), std::ssize(all));

  // libogg's own page walk: every page whole, its checksum right, packets in order.
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buf = ogg_sync_buffer(&sync, static_cast<long>(all.size()));
  std::memcpy(buf, all.data(), all.size());
  ogg_sync_wrote(&sync, static_cast<long>(all.size()));
  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(enc.serial()));
  ::ogg_page page;
  ogg_packet packet;
  int pages = 0, packets = 0;
  bool eos = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    ++pages;
    ASSERT_EQ(ogg_stream_pagein(&stream, &page), 0);
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      ++packets;
      eos = packet.e_o_s;
    }
  }
  EXPECT_EQ(ogg_sync_pageout(&sync, &page), 0);  // nothing left over or skipped
  EXPECT_EQ(pages, packets);
  EXPECT_TRUE(eos);
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);

  auto info = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                   "default=nw=1", path.string()});
  EXPECT_NE(info.out.find("codec_name=opus"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("sample_rate=48000"), std::string::npos) << info.out;
  auto decoded = run({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
}
