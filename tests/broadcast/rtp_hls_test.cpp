// RTP and HLS outputs against real receivers: a loopback UDP socket that reads every
// datagram, ffmpeg decoding the RTP stream through an SDP, and a segment folder read
// by ffprobe over python's HTTP server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <type_traits>

#include "broadcast/build.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/opus/encoder.h"
#include "broadcast/encoders/opus/ogg.h"
#include "broadcast/outputs/hls/output.h"
#include "broadcast/outputs/rtp/output.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using namespace app_lib::broadcast::outputs;
using namespace std::chrono_literals;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;
using broadcast_test::UdpReceiver;
namespace fs = std::filesystem;

namespace {

// The fixed 12-byte RTP header taken apart into host-order numbers, with everything behind it as
// payload. For MP3 that payload still begins with the four bytes of the RFC 2250 header, so a
// frame starts at payload offset 4.
struct Rtp {
  std::uint8_t pt;
  bool marker;
  std::uint16_t seq;
  std::uint32_t ts;
  std::uint32_t ssrc;
  Bytes payload;
};

// Needs a datagram of at least 12 bytes, since nothing here checks the size. It also takes the
// header to be exactly 12 bytes, which holds only without contributing sources or an extension.
Rtp parse(const Bytes& d) {
  // Reads n bytes, at most four, as one big-endian number: 0x12 then 0x34 gives 0x1234.
  auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
    return v;
  };
  // The second byte carries two fields: 0x8E would be the marker bit plus payload type 14.
  return {static_cast<std::uint8_t>(d[1] & 0x7F),
          (d[1] & 0x80) != 0,
          static_cast<std::uint16_t>(be(2, 2)),
          be(4, 4),
          be(8, 4),
          Bytes(d.begin() + 12, d.end())};
}

// Encodes whole blocks of 1024 samples, so one second takes 47 calls and 48128 samples. The
// encoder is not flushed, so what it still holds back at the end is missing from the result.
Bytes mp3_stream(std::size_t seconds) {
  encoders::mp3::Mp3Encoder enc(128, 3);
  enc.init(48000, 2);
  Bytes all;
  for (std::size_t off = 0; off < 48000 * seconds; off += 1024) {
    auto b = enc.encode(tone(1024, 440, 48000, off));
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Each entry is what one encode call returned, not one Opus packet. Calls take 1024 samples while
// a packet covers 960, so an entry can hold more than one Ogg page and a caller that counts
// packets has to walk the pages.
std::vector<Bytes> opus_packets(std::size_t seconds) {
  encoders::opus::OpusEncoder enc(96);
  enc.init(48000, 2);
  std::vector<Bytes> out;
  for (std::size_t off = 0; off < 48000 * seconds; off += 1024) out.push_back(enc.encode(tone(1024, 440, 48000, off)));
  return out;
}

hls::HlsConfig hls_cfg(fs::path dir, std::string ext, std::uint64_t max, std::uint32_t secs, std::uint32_t kbps,
                       std::string base_url = "") {
  hls::HlsConfig c;
  c.output_dir = std::move(dir);
  c.base_url = std::move(base_url);
  c.extension = std::move(ext);
  c.max_segments = max;
  c.segment_secs = secs;
  c.bitrate = kbps;
  return c;
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Matches on the prefix alone, so a foreign file such as seg_notes.mp3 is listed too. The set
// sorts the names, because a directory is read in no particular order.
std::set<std::string> segment_files(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("seg_")) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

// Counts the whole frames in the stream first, independently of the output, then expects exactly
// that many datagrams whatever the size of the pieces handed over.
TEST(RtpOutput, Mp3FramesOnePerDatagramWithTheFixedStep) {
  UdpReceiver rx;
  rtp::RtpOutput out({.host = "127.0.0.1",
                      .ssrc = 0xCAFEF00D,
                      .clock_rate = 90000,
                      .bitrate = 128,
                      .port = rx.port(),
                      .payload_type = 14});
  EXPECT_EQ(out.id(), fmt::format("rtp://127.0.0.1:{}", rx.port()));
  EXPECT_TRUE(out.send_encoded(Bytes{1, 2, 3}));  // not started: nothing is sent
  ASSERT_TRUE(out.start());
  static_assert(!std::is_base_of_v<PcmSink, rtp::RtpOutput>);  // encoded only
  // Hand the frames over in awkward pieces: every datagram must still be one whole frame.
  const Bytes stream = mp3_stream(1);
  std::size_t frames = 0;
  for (std::size_t at = 0; at < stream.size();) {
    auto info = rtp::mp3_frame_at(std::span(stream).subspan(at));
    ASSERT_TRUE(info) << at;
    at += info->length;
    if (at <= stream.size()) ++frames;  // a frame cut short waits for its rest
  }
  // At 128 kbit/s and 48 kHz a frame is 384 bytes, so the first piece of 1000 holds two frames and
  // 232 bytes of a third. The output has to keep that rest and join it to the next piece.
  for (std::size_t at = 0; at < stream.size(); at += 1000)
    ASSERT_TRUE(out.send_encoded(std::span(stream).subspan(at, std::min<std::size_t>(1000, stream.size() - at))));
  EXPECT_TRUE(out.send_encoded({}));  // empty: nothing, no counter moves
  auto got = rx.drain();
  ASSERT_EQ(got.size(), frames);
  for (std::size_t i = 0; i < got.size(); ++i) {
    auto p = parse(got[i]);
    // Version 2 with no padding, extension or contributing sources, which is what lets parse()
    // take the payload from byte 12.
    EXPECT_EQ(got[i][0], 0x80);
    EXPECT_EQ(p.pt, 14);
    EXPECT_FALSE(p.marker);
    EXPECT_EQ(p.seq, i);
    // A frame is 1152 samples, 24 ms at 48 kHz, and 24 ms of a 90000 Hz clock is 2160 ticks.
    EXPECT_EQ(p.ts, 2160 * i);
    EXPECT_EQ(p.ssrc, 0xCAFEF00Du);
    // Four bytes of RFC 2250 header and four of MPEG frame header. The assertion stops the test
    // before the reads below could run past a shorter payload.
    ASSERT_GE(p.payload.size(), 8u);
    EXPECT_EQ(Bytes(p.payload.begin(), p.payload.begin() + 4), Bytes(4, 0));  // RFC 2250 header
    auto info = rtp::mp3_frame_at(std::span(p.payload).subspan(4));
    ASSERT_TRUE(info);
    // The frame fills the rest of the datagram exactly: nothing is cut off and no second frame
    // follows.
    EXPECT_EQ(info->length, p.payload.size() - 4);
  }
  // A restart numbers from 0 again with the same source.
  out.stop();
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(out.send_encoded(stream));
  auto again = rx.drain();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(parse(again[0]).seq, 0);
  EXPECT_EQ(parse(again[0]).ts, 0u);
  EXPECT_EQ(parse(again[0]).ssrc, 0xCAFEF00Du);
}

TEST(RtpOutput, OpusPacketsPerDatagramAndChunksForOtherPayloadTypes) {
  UdpReceiver rx;
  rtp::RtpOutput opus(
      {.host = "127.0.0.1", .ssrc = 7, .clock_rate = 48000, .bitrate = 96, .port = rx.port(), .payload_type = 111});
  ASSERT_TRUE(opus.start());
  std::size_t audio_pages = 0;
  // Walks each entry page by page to learn how many datagrams to expect. Every step moves on by
  // the length of the page it stands on.
  for (const auto& packet : opus_packets(1)) {
    ASSERT_TRUE(opus.send_encoded(packet));
    for (std::size_t at = 0; at < packet.size();) {
      at += encoders::opus::ogg_page_length(std::span(packet).subspan(at));
      ++audio_pages;
    }
  }
  audio_pages -= 2;  // the two header pages carry no audio
  auto got = rx.drain();
  ASSERT_EQ(got.size(), audio_pages);
  for (std::size_t i = 0; i < got.size(); ++i) {
    auto p = parse(got[i]);
    EXPECT_EQ(p.pt, 111);
    EXPECT_EQ(p.seq, i);
    // The clock runs at the sample rate, so a 20 ms packet is 960 ticks and the fourth datagram
    // carries 2880.
    EXPECT_EQ(p.ts, 960 * i);
    // The Ogg framing is taken off before sending: the payload is the bare Opus packet, not a
    // page.
    EXPECT_NE(Bytes(p.payload.begin(), p.payload.begin() + 4), Bytes({'O', 'g', 'g', 'S'}));
  }

  // Payload type 96: chunks of 1460 with the step sized by the bit rate.
  rtp::RtpOutput other(
      {.host = "127.0.0.1", .ssrc = 9, .clock_rate = 90000, .bitrate = 128, .port = rx.port(), .payload_type = 96});
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(other.send_encoded(Bytes(3000, 0x55)));
  auto chunks = rx.drain();
  ASSERT_EQ(chunks.size(), 3u);
  const std::size_t sizes[] = {1460, 1460, 80};
  // 1460 bytes at 128 kbit/s last 91.25 ms, or 8212.5 ticks at 90000 Hz. The step is cut to 8212
  // before it is added up, so the third stamp is 16424 and not 16425.
  const std::uint32_t stamps[] = {0, 8212, 16424};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].size(), 12 + sizes[i]);
    EXPECT_EQ(parse(chunks[i]).ts, stamps[i]);
  }
  // A sequence number wraps from 65535 to 0.
  for (int i = 3; i < 65537; ++i) ASSERT_TRUE(other.send_encoded(Bytes(10, 1)));
  // Three chunks and 65534 small sends make 65537 packets. The last one went out as number 0, and
  // sequence() gives the number the next packet will get.
  EXPECT_EQ(other.sequence(), 1);
}

TEST(RtpOutput, FfmpegDecodesMp3AndOpusFromTheNetwork) {
  TempHome home;
  struct Case {
    std::string encoder;
    std::uint8_t pt;
    std::string codec;
  } cases[] = {{"mp3", 14, "mp3"}, {"opus", 111, "opus"}};
  for (const auto& c : cases) {
    // Reserve a port, then let ffmpeg listen on it through an SDP.
    const std::uint16_t port = broadcast_test::free_port(SOCK_DGRAM);
    const auto sdp = home / (c.encoder + ".sdp");
    // Payload type 14 has a fixed meaning in RTP, so its SDP needs no mapping. Type 111 is
    // dynamic, and ffmpeg learns that it is Opus only from the rtpmap line.
    std::ofstream(sdp) << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=velko\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio " << port
                       << " RTP/AVP " << int(c.pt) << "\n"
                       << (c.pt == 111 ? "a=rtpmap:111 opus/48000/2\n" : "");
    const auto wav = home / (c.encoder + ".wav");
    pid_t pid = fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // The limit of two seconds makes ffmpeg exit by itself, which is what ends the feeding loop.
      // The whitelist is needed because the SDP file leads on to udp and rtp. If exec fails, _exit
      // leaves without running the cleanup of the test process that was forked.
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-y", "-protocol_whitelist", "file,udp,rtp", "-i", sdp.c_str(), "-t", "2",
             wav.c_str(), nullptr);
      _exit(127);
    }
    BroadcastCfg cfg;
    cfg.encoder.encoder_type = EncoderType::of_text(c.encoder);
    BroadcastOutputCfg o;
    o.id = "rtp";
    o.label = "RTP";
    o.output_type = OutputKind::Rtp;
    o.enabled = true;
    o.rtp_port = port;
    o.rtp_payload_type = c.pt;
    cfg.outputs = {o};
    auto p = build_pipeline(cfg, 48000);
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE((*p)->start());
    // Feed in real time until ffmpeg has its two seconds (or a generous deadline).
    auto next = std::chrono::steady_clock::now();
    const auto deadline = next + 30s;
    int status = 0;
    std::size_t off = 0;
    // waitpid gives 0 while ffmpeg runs and its pid once it has ended, which also reaps it.
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      (*p)->process_frame({tone(1024, 440, 48000, off), 48000, 2});
      off += 1024;
      // 1024 samples at 48 kHz last 21.333 ms. Moving a fixed schedule forward, rather than
      // sleeping that long each time, keeps encoding time from slowing the feed.
      next += 21333us;
      std::this_thread::sleep_until(next);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    (*p)->stop();
    auto info = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,duration", "-of",
                     "default=nw=1", wav.string()});
    EXPECT_NE(info.out.find("sample_rate=48000"), std::string::npos) << c.encoder << ": " << info.out;
    EXPECT_NE(info.out.find("duration=2"), std::string::npos) << c.encoder << ": " << info.out;
  }
}

TEST(HlsOutput, SegmentsPlaylistPruningAndEnd) {
  TempHome home;
  const auto dir = home / "hls";
  // Bit rate 0: every packet is a segment (target 1 byte).
  hls::HlsOutput out(hls_cfg(dir, "mp3", 5, 6, 0, "https://cdn.example/live//"));
  EXPECT_EQ(out.target_bytes(), 1u);
  // Six seconds at 128 kbit/s are 768000 bits, or 96000 bytes. With bit rate 0 the product is 0,
  // and the target is held at 1.
  EXPECT_EQ(hls::HlsOutput(hls_cfg("x", "mp3", 5, 6, 128)).target_bytes(), 96000u);
  // Six digits are the least width, not a limit: a longer number keeps all its digits.
  EXPECT_EQ(hls::segment_name(1000000, "ts"), "seg_1000000.ts");
  // Someone else's files in the folder are left alone.
  fs::create_directories(dir);
  // The first name has the segment prefix but no number, the second has no prefix. Pruning must
  // spare both, and the restart below must not take a number from either.
  std::ofstream(dir / "seg_notes.mp3") << "x";
  std::ofstream(dir / "other.mp3") << "x";
  ASSERT_TRUE(out.start());
  EXPECT_FALSE(fs::exists(dir / "playlist.m3u8"));  // nothing before the first segment
  // Seven packets become segments 0 to 6. Only five are kept, so 0 and 1 are deleted and the media
  // sequence becomes 2.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(out.send_encoded(Bytes(10, static_cast<std::uint8_t>(i))));
  EXPECT_EQ(segment_files(dir), (std::set<std::string>{"seg_000002.mp3", "seg_000003.mp3", "seg_000004.mp3",
                                                       "seg_000005.mp3", "seg_000006.mp3", "seg_notes.mp3"}));
  EXPECT_TRUE(fs::exists(dir / "other.mp3"));
  const std::string live = read_text(dir / "playlist.m3u8");
  EXPECT_EQ(live.substr(0, live.find("#EXTINF")),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:2\n");
  // The two slashes that end the base URL become one in the entry.
  EXPECT_NE(live.find("#EXTINF:6.000,\nhttps://cdn.example/live/seg_000002.mp3\n"), std::string::npos) << live;
  EXPECT_EQ(live.find("ENDLIST"), std::string::npos);
  out.stop();
  EXPECT_TRUE(read_text(dir / "playlist.m3u8").ends_with("seg_000006.mp3\n#EXT-X-ENDLIST\n"));

  // A new output on the same folder (a restart) continues the numbering.
  hls::HlsOutput again(hls_cfg(dir, "mp3", 5, 6, 0));
  ASSERT_TRUE(again.start());
  // The highest numbered segment left in the folder is 6, so numbering goes on at 7 although this
  // object has written nothing yet.
  EXPECT_EQ(again.next_segment(), 7u);
  ASSERT_TRUE(again.send_encoded(Bytes(10, 9)));
  const std::string after = read_text(dir / "playlist.m3u8");
  // The segments of the earlier run still count towards the five: adding 7 pushes out 2 and leaves
  // 3 to 7.
  EXPECT_NE(after.find("#EXT-X-MEDIA-SEQUENCE:3\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nseg_000007.mp3\n"), std::string::npos) << after;
  EXPECT_FALSE(fs::exists(dir / "seg_000002.mp3"));

  // A bad extension never reaches the file system.
  hls::HlsOutput bad(hls_cfg(home / "bad", "x/../../y", 5, 6, 128));
  EXPECT_FALSE(bad.start());
  EXPECT_FALSE(fs::exists(home / "bad"));
}

TEST(HlsOutput, SixtySecondsOfOpusServedOverHttp) {
  TempHome home;
  const auto dir = home / "hls";
  // ".ogg": players take segments only under the extensions they know.
  hls::HlsOutput out(hls_cfg(dir, "ogg", 5, 6, 96));
  ASSERT_TRUE(out.start());
  for (const auto& packet : opus_packets(60)) ASSERT_TRUE(out.send_encoded(packet));
  // Exactly five of our segments, each starting with the Ogg Opus headers.
  auto files = segment_files(dir);
  ASSERT_EQ(files.size(), 5u);
  for (const auto& f : files) {
    std::ifstream in(dir / f, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), {});
    // A player may join at any segment, so each must carry the stream headers itself and not rely
    // on the first one.
    EXPECT_GT(encoders::opus::ogg_stream_header_length(b), 0u) << f;
  }
  const std::string playlist = read_text(dir / "playlist.m3u8");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(playlist, m, std::regex("#EXT-X-MEDIA-SEQUENCE:(\\d+)\n#EXTINF:[0-9.]+,\nseg_(\\d+)")))
      << playlist;
  // The media sequence must be the number of the first segment listed, and with five listed that
  // is five below the next one to be written.
  EXPECT_EQ(std::stoull(m[1]), std::stoull(m[2]));
  EXPECT_EQ(std::stoull(m[1]), out.next_segment() - 5);

  // The live playlist read the way a player does, over HTTP.
  const std::uint16_t port = broadcast_test::free_port(SOCK_STREAM);
  pid_t server = fork();
  if (server == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
           "--directory", dir.c_str(), nullptr);
    _exit(127);
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/playlist.m3u8", port);
  velko_test::ToolResult info;
  velko_test::wait_until(
      [&] {
        // The server needs a moment before it listens, and ffprobe fails until then, so the probe
        // is repeated. The last result stays in info for the checks and their messages.
        info = run(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of", "default=nw=1", url});
        return info.status == 0;
      },
      20s);
  // The server is ended and reaped before the checks. The output stops only later, so ffprobe has
  // read a playlist without an end mark.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  EXPECT_NE(info.out.find("codec_name=opus"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("sample_rate=48000"), std::string::npos) << info.out;
  out.stop();
  EXPECT_TRUE(read_text(dir / "playlist.m3u8").ends_with("#EXT-X-ENDLIST\n"));
}

// Each segment is listed with its real playing time, as ffprobe measures it: the last,
// short one too, and one far shorter than a huge target.
TEST(HlsOutput, EachSegmentIsListedWithItsRealLength) {
  TempHome home;
  // Adds up the durations of the packets in the file, one per line of ffprobe's output, so the sum
  // depends on the audio present and not on the playlist.
  auto probe_seconds = [](const fs::path& file) {
    auto r = run({"ffprobe", "-v", "error", "-show_entries", "packet=duration_time", "-of", "csv=p=0", file.string()});
    double total = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) total += std::stod(line);
    return total;
  };
  auto listed = [](const std::string& playlist) {
    std::vector<std::pair<double, std::string>> out;
    std::regex entry("#EXTINF:([0-9.]+),\n([^\n]+)\n");
    for (std::sregex_iterator it(playlist.begin(), playlist.end(), entry), end; it != end; ++it)
      out.emplace_back(std::stod((*it)[1]), (*it)[2]);
    return out;
  };
  // At 128 kbit/s the huge target is 1.6 billion bytes, which seven seconds never reach, so the
  // only segment is the one closed by stop(). A one-second target is 16000 bytes, and five seconds
  // fill at least five.
  struct {
    std::string name;
    std::uint32_t segment_secs;
    std::size_t seconds;
    std::size_t segments;
  } cases[] = {{"huge", 100000, 7, 1}, {"one", 1, 5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = home / c.name;
    // A limit of 0 keeps every segment; with pruning the lengths could not add up to the whole
    // recording.
    hls::HlsOutput out(hls_cfg(dir, "mp3", 0, c.segment_secs, 128));
    ASSERT_TRUE(out.start());
    encoders::mp3::Mp3Encoder enc(128, 3);
    enc.init(48000, 2);
    for (std::size_t off = 0; off < 48000 * c.seconds; off += 1024)
      ASSERT_TRUE(out.send_encoded(enc.encode(tone(1024, 440, 48000, off))));
    // Hands over the samples the encoder still holds, which would otherwise be missing from the
    // last segment.
    ASSERT_TRUE(out.send_encoded(enc.flush()));
    out.stop();
    const std::string playlist = read_text(dir / "playlist.m3u8");
    const auto entries = listed(playlist);
    ASSERT_GE(entries.size(), c.segments) << playlist;
    double total = 0;
    for (const auto& [secs, name] : entries) {
      // The playlist gives three decimals, so the tolerance covers rounding and little more. One
      // frame counted in the wrong segment would be off by 24 ms.
      EXPECT_NEAR(secs, probe_seconds(dir / name), 0.0015) << name << "\n" << playlist;
      total += secs;
    }
    // The margin takes in whole blocks and encoder padding: seven seconds are fed as 329 blocks,
    // about 7.019 s.
    EXPECT_NEAR(total, static_cast<double>(c.seconds), 0.1) << playlist;
  }
}
