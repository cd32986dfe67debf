/*
 * Feeds the Opus adapter packets encoded on the spot with libopus and checks how many samples come
 * out, which ones are dropped, which channel layouts are accepted and how a broken packet is
 * reported. set_opus_head builds the codec parameters, encode_packets the input, and
 * frames_per_packet runs both through one decoder, because pre-skip left over from one packet
 * carries into the next. The expected counts rest on packets of 960 frames, which is 20 ms at 48
 * kHz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opus.h>

#include "media/opus_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

using Adapter = app_lib::media::OpusDecoder;

namespace {

// Owns the codec parameters, so they are freed even when a fatal assertion leaves the test early.
struct Params {
  AVCodecParameters* p = avcodec_parameters_alloc();
  ~Params() { avcodec_parameters_free(&p); }
};

// Stereo Opus parameters with an OpusHead giving the pre-skip.
void set_opus_head(AVCodecParameters* p, std::uint16_t pre_skip) {
  p->codec_id = AV_CODEC_ID_OPUS;
  av_channel_layout_uninit(&p->ch_layout);
  p->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  // The header must come from FFmpeg's allocator because avcodec_parameters_free releases it. The
  // zeroed padding after the 19 bytes is what FFmpeg requires of extradata and is not counted in
  // extradata_size.
  p->extradata = static_cast<std::uint8_t*>(av_mallocz(19 + AV_INPUT_BUFFER_PADDING_SIZE));
  p->extradata_size = 19;
  std::memcpy(p->extradata, "OpusHead", 8);
  // Byte 8 is the header version, byte 9 the channel count, and bytes 10 and 11 hold the pre-skip
  // in little-endian order; the bytes after them stay zero.
  p->extradata[8] = 1;
  p->extradata[9] = 2;
  AV_WL16(p->extradata + 10, pre_skip);
}

// Twenty 20 ms stereo packets of a tone, encoded with libopus.
std::vector<std::vector<std::uint8_t>> encode_packets(int count) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<float> pcm(960 * 2);
  // The phase uses p * 960 + f, so the tone runs on across packet borders instead of restarting in
  // each packet.
  for (int p = 0; p < count; ++p) {
    for (int f = 0; f < 960; ++f)
      pcm[2 * f] = pcm[2 * f + 1] = 0.5f * std::sin(2 * M_PI * 440 * (p * 960 + f) / 48000.0);
    std::vector<std::uint8_t> out(4000);
    int n = opus_encode_float(enc, pcm.data(), 960, out.data(), static_cast<int>(out.size()));
    // Cuts the buffer to the encoded length; a negative error code from the encoder leaves an
    // empty packet.
    out.resize(n > 0 ? n : 0);
    packets.push_back(out);
  }
  opus_encoder_destroy(enc);
  return packets;
}

// Frames each packet yields, with optional trims (start, end) on the first packet.
std::vector<int> frames_per_packet(std::uint16_t pre_skip, std::uint32_t trim_start, std::uint32_t trim_end,
                                   int packets) {
  Params params;
  set_opus_head(params.p, pre_skip);
  auto dec = Adapter::try_new(*params.p);
  EXPECT_TRUE(dec);
  auto encoded = encode_packets(packets);
  std::vector<int> frames;
  for (int i = 0; i < packets; ++i) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(encoded[i].size()));
    std::memcpy(pkt->data, encoded[i].data(), encoded[i].size());
    if (i == 0 && (trim_start || trim_end)) {
      // The side data starts with two little-endian 32-bit counts, the samples to drop at the
      // start and then those to drop at the end.
      std::uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
      AV_WL32(side, trim_start);
      AV_WL32(side + 4, trim_end);
    }
    int got = 0;
    // Adds up block lengths, so a packet whose samples are all dropped counts as 0 whether or not
    // a block is delivered.
    auto r = (*dec)->decode(*pkt, [&](const AVFrame& block) { got += block.nb_samples; });
    EXPECT_TRUE(r);
    frames.push_back(got);
    av_packet_free(&pkt);
  }
  return frames;
}

}  // namespace

TEST(OpusAdapter, PreSkipAndTrims) {
  // With a pre-skip of 312 the first packet yields 960 - 312 = 648. A pre-skip of 1200 uses up the
  // first packet and takes the other 240 from the second, leaving 720. A start trim is not added
  // to the pre-skip: 312 with either 312 or 100 still gives 648. An end trim of 900 leaves 60
  // frames, fewer than the pre-skip, so nothing comes out, yet the second packet is whole: the
  // shortfall is not carried over.
  struct {
    const char* name;
    std::uint16_t pre_skip;
    std::uint32_t trim_start, trim_end;
    std::vector<int> frames;
  } cases[] = {
      {"pre-skip from the header", 312, 0, 0, {648, 960, 960}},
      {"pre-skip longer than a packet", 1200, 0, 0, {0, 720, 960}},
      {"start trim covering the pre-skip", 312, 312, 0, {648, 960, 960}},
      {"start trim shorter than the pre-skip", 312, 100, 0, {648, 960, 960}},
      {"start trim without pre-skip", 0, 100, 0, {860, 960, 960}},
      {"end trim", 0, 0, 200, {760, 960, 960}},
      {"end trim leaves less than the pre-skip", 312, 0, 900, {0, 960, 960}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frames_per_packet(c.pre_skip, c.trim_start, c.trim_end, 3), c.frames) << c.name;
  }
}

TEST(OpusAdapter, SkippedFramesAreTheFirstOnes) {
  // Both runs decode the same packet in a fresh decoder, so the pre-skip is the one difference and
  // the samples can be compared exactly.
  auto encoded = encode_packets(1);
  auto decode_one = [&](std::uint16_t pre_skip) {
    Params params;
    set_opus_head(params.p, pre_skip);
    auto dec = Adapter::try_new(*params.p);
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(encoded[0].size()));
    std::memcpy(pkt->data, encoded[0].data(), encoded[0].size());
    std::vector<float> left, right;
    (void)(*dec)->decode(*pkt, [&](const AVFrame& b) {
      EXPECT_EQ(b.format, AV_SAMPLE_FMT_FLTP);
      EXPECT_EQ(b.sample_rate, 48000);
      // The format is planar, with left in plane 0 and right in plane 1. assign replaces earlier
      // contents, so the size checks below hold only if the packet arrives as a single block.
      left.assign(reinterpret_cast<float*>(b.extended_data[0]),
                  reinterpret_cast<float*>(b.extended_data[0]) + b.nb_samples);
      right.assign(reinterpret_cast<float*>(b.extended_data[1]),
                   reinterpret_cast<float*>(b.extended_data[1]) + b.nb_samples);
    });
    av_packet_free(&pkt);
    return std::pair(left, right);
  };
  auto [full_l, full_r] = decode_one(0);
  auto [cut_l, cut_r] = decode_one(312);
  ASSERT_EQ(full_l.size(), 960u);
  ASSERT_EQ(cut_l.size(), 648u);
  EXPECT_EQ(cut_l, std::vector<float>(full_l.begin() + 312, full_l.end()));
  EXPECT_EQ(cut_r, std::vector<float>(full_r.begin() + 312, full_r.end()));
}

TEST(OpusAdapter, ChannelLayoutsAndPreSkipSources) {
  struct {
    const char* name;
    std::uint64_t layout_mask;  // a native-order layout, 0 for none
    int unspecified_channels;   // > 0: channel count without a layout
    const char* error;
    int channels;
  } cases[] = {
      {"mono", AV_CH_LAYOUT_MONO, 0, nullptr, 1},
      {"stereo", AV_CH_LAYOUT_STEREO, 0, nullptr, 2},
      {"2.1", AV_CH_LAYOUT_2POINT1, 0, "opus: unsupported channel count", 0},
      {"5.1", AV_CH_LAYOUT_5POINT1, 0, "opus: unsupported channel count", 0},
      {"two channels without layout", 0, 2, nullptr, 2},
      {"three channels without layout", 0, 3, "opus: unsupported channel count", 0},
      {"nothing stated", 0, 0, "opus: channel layout required", 0},
  };
  for (const auto& c : cases) {
    Params params;
    params.p->codec_id = AV_CODEC_ID_OPUS;
    av_channel_layout_uninit(&params.p->ch_layout);
    if (c.unspecified_channels > 0) {
      // av_channel_layout_default fills in the count along with a native order; overwriting the
      // order then leaves a bare channel count with no speaker positions.
      av_channel_layout_default(&params.p->ch_layout, c.unspecified_channels);
      params.p->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    } else if (c.layout_mask != 0) {
      // A mask of 0 must not get here, since FFmpeg rejects it; the "nothing stated" row keeps the
      // emptied layout instead.
      ASSERT_EQ(av_channel_layout_from_mask(&params.p->ch_layout, c.layout_mask), 0) << c.name;
    }
    auto dec = Adapter::try_new(*params.p);
    if (c.error) {
      ASSERT_FALSE(dec) << c.name;
      EXPECT_EQ(dec.error().text, c.error) << c.name;
    } else {
      ASSERT_TRUE(dec) << c.name;
      EXPECT_EQ((*dec)->channels(), c.channels) << c.name;
    }
  }

  // Without codec-private data the codec delay is the pre-skip; private data
  // that is not an OpusHead gives none.
  Params delay;
  delay.p->codec_id = AV_CODEC_ID_OPUS;
  delay.p->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  delay.p->initial_padding = 200;
  EXPECT_EQ(Adapter::try_new(*delay.p).value()->remaining_pre_skip(), 200u);
  Params other;
  set_opus_head(other.p, 312);
  // Spoils only the signature. The 312 is still in its place in the header, so a result of 0 shows
  // that the field is not read without a valid signature.
  other.p->extradata[0] = 'X';
  EXPECT_EQ(Adapter::try_new(*other.p).value()->remaining_pre_skip(), 0u);

  Params head;
  set_opus_head(head.p, 312);
  auto dec = Adapter::try_new(*head.p);
  // The pre-skip belongs to the start of the stream: reset() drops what is pending and does not
  // bring the 312 back.
  EXPECT_EQ((*dec)->remaining_pre_skip(), 312u);
  (*dec)->reset();
  EXPECT_EQ((*dec)->remaining_pre_skip(), 0u);
}

TEST(OpusAdapter, GarbagePacketIsMalformed) {
  Params params;
  set_opus_head(params.p, 0);
  auto dec = Adapter::try_new(*params.p);
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, 3);
  pkt->data[0] = 0xff;  // code 3 frame count byte missing
  // The low two bits of the first byte announce a packet with a frame count in the second byte.
  // Its low six bits give 63 frames, far beyond the 120 ms an Opus packet may last.
  pkt->data[1] = 0xff;
  pkt->data[2] = 0xff;
  auto r = (*dec)->decode(*pkt, [](const AVFrame&) {});
  av_packet_free(&pkt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, app_lib::media::MediaErrorKind::Malformed);
  EXPECT_EQ(r.error().text, "opus: packet decode failed");
}
