/*
 * Turns small broadcast configurations into pipelines through build_pipeline and checks both what
 * is refused, by exact message, and what gets built. Most cases start from out(), which gives an
 * output a known label, then spoil or complete single fields before the build. The later tests
 * also start a pipeline, feed it blocks where files are recorded, stop it, and judge the result
 * from outside: recordings with command-line audio tools, server headers with scripted local
 * servers. Two tests cover helpers without a pipeline: the choice of a recording path and the
 * process-wide Shoutcast password. A temporary home holds what is written to disk, so the tools
 * ffmpeg, ffprobe, flac and metaflac must be installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <tuple>

#include "broadcast/build.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using broadcast_test::TempHome;

namespace {
// The label is "L-" plus the id, so a refusal that quotes 'L-r' proves the message uses the label
// and not the id. Fields not set here keep the defaults of BroadcastOutputCfg.
BroadcastOutputCfg out(std::string id, OutputType type, bool enabled = true) {
  BroadcastOutputCfg o;
  o.id = id;
  o.label = "L-" + id;
  o.output_type = std::move(type);
  o.enabled = enabled;
  return o;
}
}  // namespace

// Messages are compared whole, so a change of wording in the builder must be repeated here. Some
// rows also fix the order of checks: AAC with no outputs at all reports AAC, not the missing
// outputs.
TEST(BuildPipeline, RefusalTable) {
  TempHome home;
  const std::string none =
      "No broadcast outputs are enabled. Please configure and enable at least one broadcast output in Broadcast Settings.";
  // Encoder and outputs are taken by value and moved in, so one output such as wav can serve in
  // several rows.
  auto with = [](EncoderType encoder, std::vector<BroadcastOutputCfg> outs) {
    BroadcastCfg c;
    c.encoder.encoder_type = std::move(encoder);
    c.outputs = std::move(outs);
    return c;
  };
  auto port0 = out("r", OutputKind::Rtp);
  port0.port = 0;
  auto blank_host = out("i", OutputKind::Icecast);
  // Two blanks rather than an empty string: a host made of spaces must count as empty.
  blank_host.host = "  ";
  auto wav = out("w", OutputKind::WavRecorder);
  wav.output_dir = (home / "rec").string();
  auto short_pass = out("s", OutputKind::Srt);
  // Nine characters, one below the lower limit of 10; long_pass has 80, one above the upper limit
  // of 79.
  short_pass.srt_passphrase = "123456789";
  auto long_pass = out("s", OutputKind::Srt);
  long_pass.srt_passphrase = std::string(80, 'p');
  auto bad_ext = out("h", OutputKind::Hls);
  // Five characters is a permitted length, so this one is refused for its dots and slash. The nine
  // letters of long_ext are the opposite case: good characters, one too many.
  bad_ext.file_extension = "../ts";
  auto long_ext = out("h", OutputKind::Hls);
  long_ext.file_extension = "abcdefghi";
  auto opus_ice = out("o", OutputKind::Icecast);
  // The codec of an output that takes encoded audio must agree with the encoder of the whole
  // broadcast; the two rows with opus_ice and mp3_ice try the clash in both directions.
  opus_ice.codec = EncoderKind::Opus;
  auto mp3_ice = out("m", OutputKind::Icecast);
  mp3_ice.codec = EncoderKind::Mp3;
  auto opus_wav = out("w2", OutputKind::WavRecorder);  // PCM outputs never see the encoder
  opus_wav.codec = EncoderKind::Opus;
  // In its row this output stands before opus_ice, yet the error names 'L-o': the builder passed
  // over the codec of the WAV recorder.
  opus_wav.output_dir = (home / "rec2").string();
  auto aac_ext = out("h", OutputKind::Hls);
  // Three letters satisfy the rule on form, so this reaches the later check that the extension
  // suits the encoder.
  aac_ext.file_extension = "aac";
  // The misspelt type appears twice: disabled, it gives the message about no enabled outputs;
  // enabled, it is an unknown type. Disabled outputs are therefore not checked for their type.
  // Type names are also case-sensitive, as the ICECAST row shows.
  struct {
    BroadcastCfg cfg;
    std::string error;
  } cases[] = {
      {with(EncoderKind::Aac, {}),
       "AAC encoding is unavailable due to licensing restrictions. Please use MP3 or Opus instead."},
      {with(EncoderType::of_text("MP3"), {wav}), "unknown encoder type: MP3"},
      {with(EncoderKind::Mp3, {}), none},
      {with(EncoderKind::Mp3, {out("x", OutputType::of_text("icecsat"), false)}), none},
      {with(EncoderKind::Mp3, {out("x", OutputType::of_text("icecsat"))}), "unknown output type: icecsat"},
      {with(EncoderKind::Mp3, {out("x", OutputType::of_text("ICECAST"))}), "unknown output type: ICECAST"},
      {with(EncoderKind::Mp3, {out("x", OutputType())}), "unknown output type: "},
      {with(EncoderKind::Mp3, {wav, port0}), "Invalid port 0 for output 'L-r'"},
      {with(EncoderKind::Mp3, {blank_host}), "Output 'L-i' has an empty host"},
      {with(EncoderKind::Mp3, {short_pass}),
       "Output 'L-s': the SRT passphrase must be 10 to 79 characters long (it has 9)"},
      {with(EncoderKind::Mp3, {long_pass}),
       "Output 'L-s': the SRT passphrase must be 10 to 79 characters long (it has 80)"},
      {with(EncoderKind::Mp3, {bad_ext}),
       "Output 'L-h': the HLS segment extension must be 1 to 8 letters or digits, not '../ts'"},
      {with(EncoderKind::Mp3, {long_ext}),
       "Output 'L-h': the HLS segment extension must be 1 to 8 letters or digits, not 'abcdefghi'"},
      {with(EncoderKind::Mp3, {opus_wav, opus_ice}), "Output 'L-o' is set to opus, but the broadcast encodes mp3"},
      {with(EncoderKind::Opus, {mp3_ice}), "Output 'L-m' is set to mp3, but the broadcast encodes opus"},
      {with(EncoderKind::Mp3, {aac_ext}), "Output 'L-h': file_extension 'aac' does not fit a mp3 stream (use mp3)"},
  };
  for (const auto& c : cases) {
    auto p = build_pipeline(c.cfg, 48000);
    // The assertion must come first, because the error is read only from a failed build.
    ASSERT_FALSE(p) << c.error;
    EXPECT_EQ(p.error(), c.error);
  }
  // The first output of a refused build never started: its file does not exist.
  EXPECT_FALSE(std::filesystem::exists(home / "rec/recording.wav"));
  // The WAV output again came before the faulty one, here with a folder of its own.
  EXPECT_FALSE(std::filesystem::exists(home / "rec2/recording.wav"));
}

// Every kind builds, fed the way takes_encoded says; encoded outputs are listed first.
TEST(BuildPipeline, SortsOutputsIntoEncodedAndPcm) {
  TempHome home;
  BroadcastCfg c;
  const OutputKind pcm[] = {OutputKind::WavRecorder, OutputKind::FlacRecorder, OutputKind::LocalDevice};
  for (std::size_t i = 0; i < kOutputKindNames.size(); ++i) {
    // The index is cast straight to the enum, so kOutputKindNames must list its names in the order
    // of the OutputKind values.
    const auto kind = static_cast<OutputKind>(i);
    auto o = out(std::string(kOutputKindNames[i]), kind);
    o.output_dir = (home / "rec").string();
    c.outputs.push_back(o);
    // The pcm array is the test's own list: a new kind that takes PCM has to be added there, and
    // the counts below have to change with it.
    EXPECT_EQ(takes_encoded(kind), std::find(std::begin(pcm), std::end(pcm), kind) == std::end(pcm))
        << kOutputKindNames[i];
  }
  // A type text that matches no known kind, here because of its capital letter, does not count as
  // encoded.
  EXPECT_FALSE(takes_encoded(OutputType::of_text("Icecast")));
  // The tenth output is disabled and must leave no trace: 6 encoded and 3 PCM outputs make the 9
  // snapshots expected below.
  c.outputs.push_back(out("off", OutputKind::Hls, false));
  auto p = build_pipeline(c, 44100);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ((*p)->encoded_output_count(), 6u);
  EXPECT_EQ((*p)->pcm_output_count(), 3u);
  EXPECT_EQ((*p)->encoder().name(), "mp3");
  auto snaps = (*p)->output_health_snapshots();
  ASSERT_EQ(snaps.size(), 9u);
  EXPECT_EQ(snaps[0].label, "L-icecast");
  EXPECT_EQ(snaps[0].to_json()["output_type"], "icecast");
  // Snapshots 0 to 5 are the encoded outputs and 6 to 8 the PCM ones, although the configuration
  // listed them in enum order.
  for (std::size_t i = 0; i < snaps.size(); ++i)
    EXPECT_EQ(takes_encoded(snaps[i].output_type), i < 6) << snaps[i].label;
  EXPECT_EQ(snaps[8].output_type, OutputKind::LocalDevice);
}

TEST(ResolveRecordingPath, PlaceholdersFoldersAndUniqueNames) {
  TempHome home;
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  const std::string dir = home.root().string();
  // The fixed time t goes into each call, so the names expected below do not depend on when the
  // test runs.
  auto resolve = [&](std::optional<std::string> folder, std::string name, std::string stem = "recording",
                     std::string ext = "wav") { return resolve_recording_path_at(folder, name, stem, ext, t); };
  EXPECT_EQ(resolve(dir, "show_{date}.wav"), dir + "/show_2024-03-05.wav");
  // Creating the file makes the same request collide. The first collision adds date and time, and
  // a second one within the same second adds _1.
  std::ofstream(dir + "/show_2024-03-05.wav") << "x";
  EXPECT_EQ(resolve(dir, "show_{date}.wav"), dir + "/show_2024-03-05_2024-03-05_07-08-09.wav");
  std::ofstream(dir + "/show_2024-03-05_2024-03-05_07-08-09.wav") << "x";
  EXPECT_EQ(resolve(dir, "show_{date}.wav"), dir + "/show_2024-03-05_2024-03-05_07-08-09_1.wav");
  EXPECT_EQ(resolve(dir, "  "), dir + "/recording.wav");
  // The taken name has no extension, so the replacement gets the one passed as ext.
  std::ofstream(dir + "/take") << "x";
  EXPECT_EQ(resolve(dir, "take"), dir + "/take_2024-03-05_07-08-09.wav");
  // A blank folder counts as none and leaves a relative path. Unknown placeholders such as {x}
  // stay as they were written.
  EXPECT_EQ(resolve("   ", "a_{time}_{timestamp}_{x}.wav"), "a_07-08-09_2024-03-05_07-08-09_{x}.wav");
  EXPECT_EQ(resolve(std::nullopt, "a.wav"), "a.wav");
  // An absolute file name wins over the folder.
  EXPECT_EQ(resolve("/rec", "/tmp/x-velko-none.wav"), "/tmp/x-velko-none.wav");
  EXPECT_EQ(resolve(std::nullopt, "", "broadcast", "mp3"), "broadcast.mp3");
}

TEST(DefaultShoutcastPassword, IsASettingWithTheShippedValue) {
  EXPECT_EQ(default_shoutcast_password(), "quillbox");
  set_default_shoutcast_password("other");
  EXPECT_EQ(default_shoutcast_password(), "other");
  // The setting is global to the process, so it is put back for tests that run later. A failed
  // EXPECT above does not return, so this line is still reached.
  set_default_shoutcast_password("quillbox");
}

// The three recorders behind one pipeline, fed as the engine feeds it: every file is
// complete when the stop returns and carries the engine's rate.
TEST(RecordersThroughPipeline, FilesAreCompleteWhenStopReturns) {
  TempHome home;
  for (std::uint32_t rate : {44100u, 48000u}) {
    BroadcastCfg c;
    // Each rate gets its own folder; in a shared one the second pass would find show.wav taken and
    // record under another name.
    const std::string dir = (home / ("rec" + std::to_string(rate))).string();
    for (auto [id, type, name] :
         {std::tuple{"m", OutputKind::File, "show.mp3"}, std::tuple{"w", OutputKind::WavRecorder, "show.wav"},
          std::tuple{"f", OutputKind::FlacRecorder, "show.flac"}}) {
      auto o = out(id, type);
      o.output_dir = dir;
      o.file_path = name;
      c.outputs.push_back(o);
    }
    auto p = build_pipeline(c, rate);
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE((*p)->start());
    // The MP3 file recorder's worker opens its file before the first block comes.
    ASSERT_TRUE(velko_test::wait_until([&] {
      for (const auto& h : (*p)->output_health_snapshots())
        if (h.id == "m") return h.state == OutputState::OnAir;
      return false;
    }));
    // Counts what was really fed, in whole blocks of 1000: 88 blocks or 88000 frames at 44100, 96
    // blocks or 96000 frames at 48000. The lengths of the WAV and FLAC files are compared with it.
    std::size_t frames = 0;
    for (int i = 0; i < 2 * static_cast<int>(rate) / 1000; ++i, frames += 1000)
      (*p)->process_frame(AudioFrame{broadcast_test::tone(1000, 440, rate, frames), rate, 2});
    (*p)->stop();
    using broadcast_test::run;
    // Decodes the whole file and discards the sound; -xerror turns a decoding error into a failing
    // exit status. No exact length is asked of the MP3, since encoders pad it.
    EXPECT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-i", dir + "/show.mp3", "-f", "null", "-"}).status, 0);
    EXPECT_NE(
        run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", dir + "/show.mp3"})
            .out.find(std::to_string(rate)),
        std::string::npos);
    // A WAV stream's duration_ts counts sample frames, so the first pass expects "44100,2,88000".
    EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,duration_ts", "-of",
                   "csv=p=0", dir + "/show.wav"})
                  .out,
              std::to_string(rate) + ",2," + std::to_string(frames) + "\n");
    // The -t option decodes the file and compares it with the checksum in its header, which is
    // complete only after a proper close.
    EXPECT_EQ(run({"flac", "-s", "-t", dir + "/show.flac"}).status, 0);
    EXPECT_EQ(run({"metaflac", "--show-total-samples", "--show-sample-rate", dir + "/show.flac"}).out,
              std::to_string(frames) + "\n" + std::to_string(rate) + "\n");
  }
}

// Servers are told what the stream carries: the MP3 encoder's real bit rate (a request
// is clamped to 32..320 kb/s and rounded up to a rate MP3 has at the engine rate), the
// engine's sample rate and the channel count.
TEST(BuildPipeline, ServersAreToldTheBitRateAndSampleRateThatAreSent) {
  BroadcastCfg c;
  auto ice = out("ice", OutputKind::Icecast);
  c.outputs.push_back(ice);
  // The last row asks for 8 kb/s at 16 kHz, a rate MP3 does have there, and still expects 32: the
  // lower clamp applies at low sample rates too.
  for (auto [kbps, rate, sent] : {std::tuple{7u, 48000u, 32u}, std::tuple{0u, 48000u, 32u},
                                  std::tuple{1000u, 48000u, 320u}, std::tuple{8u, 16000u, 32u}}) {
    c.encoder.bitrate_kbps = kbps;
    auto p = build_pipeline(c, rate);
    ASSERT_TRUE(p) << p.error();
    // The pipeline has not been started here; the real rate is known once it is built.
    EXPECT_EQ((*p)->encoder().stream_bitrate_kbps(), sent) << kbps << " kb/s at " << rate;
  }

  broadcast_test::ScriptedServer ice_server(
      [](int, const std::string&) { return std::string("HTTP/1.0 200 OK\r\n\r\n"); });
  broadcast_test::ScriptedServer sc_server([](int, const std::string&) { return std::string("OK2\r\n\r\n"); }, true);
  // MP3 at 44100 Hz has 96 and 112 kb/s but not 100, so 112 is what both servers must be told.
  c.encoder.bitrate_kbps = 100;
  c.outputs[0].host = "127.0.0.1";
  c.outputs[0].port = ice_server.port();
  c.outputs[0].stream_bitrate_kbps = 64;  // the stream carries 112 whatever this says
  auto sc = out("sc", OutputKind::Shoutcast);
  sc.host = "127.0.0.1";
  sc.port = sc_server.port();
  sc.stream_name = "Station";
  c.outputs.push_back(sc);
  auto p = build_pipeline(c, 44100);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE((*p)->start());
  // If no request arrives in time this returns an empty string, so the checks below fail with a
  // message instead of indexing an empty list.
  auto first_request = [](const broadcast_test::ScriptedServer& s) {
    velko_test::wait_until([&] { return !s.requests().empty(); });
    return s.requests().empty() ? std::string() : s.requests()[0];
  };
  auto request = first_request(ice_server);
  EXPECT_NE(request.find("ice-bitrate: 112\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("ice-samplerate: 44100\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("ice-audio-info: ice-samplerate=44100;ice-bitrate=112;bitrate=112;ice-channels=2\r\n"),
            std::string::npos)
      << request;
  // The Shoutcast server gets its password line first, then the ICY headers.
  std::string icy;  // each look waits up to 2 s for the connection to end
  // Stops at the first text that is not empty, and gives up after ten looks.
  for (int i = 0; i < 10 && icy.empty(); ++i) icy = sc_server.trailing(0);
  EXPECT_NE(icy.find("icy-br:112\r\n"), std::string::npos) << icy;
  (*p)->stop();
}
