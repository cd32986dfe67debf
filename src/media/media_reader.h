// Opening a local audio file with FFmpeg and reading its packets in order.
//
//   auto reader = MediaReader::open(path, create_hint_for_path(path), {.gapless = true});
//   if (!reader) return fail(reader.error().text);
//   int track = (*reader)->default_track();
//   while (auto packet = (*reader)->next_packet()) { ... }
//
// Only local regular files are read: the file is opened by us and handed to FFmpeg
// through our own reader, FFmpeg may open no further file or URL, and only the
// containers and codecs the studio supports are probed, so a playlist-like
// container cannot make it read anything else.
// Thread contract: one reader per thread; blocking file I/O.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "support/regular_file.h"

extern "C" {
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct AVCodecParameters;
}

namespace app_lib::media {

// The kinds of failure the decoding code tells apart.
enum class MediaErrorKind {
  Io,             // reading the file failed
  EndOfStream,    // no further packet
  Malformed,      // the data cannot be parsed or decoded
  Unsupported,    // a feature or codec the decoders do not handle
  LimitReached,   // out of memory or another limit
  ResetRequired,  // a new logical stream begins: reset the decoder
};

struct MediaError {
  MediaErrorKind kind;
  std::string text;
};

// Classifies an FFmpeg error code and gives its text.
MediaError media_error_from_av(int av_error);

// A probing hint: the file's extension ("ogg" for .opus files), empty when none.
struct ProbeHint {
  std::string extension;
};

ProbeHint create_hint_for_path(const std::string& path);

// The demuxers of the containers the studio reads (mp3, m4a, aac, flac, ogg/opus, wav,
// aiff, Matroska/WebM, CAF), as FFmpeg's comma-separated format allow-list; nothing else
// is probed or opened.
inline constexpr const char* kAllowedDemuxers = "mp3,mov,aac,flac,ogg,wav,aiff,matroska,caf";

struct ProbeOptions {
  // On: the packets carry the encoder delay and padding the container states, for the
  // decoders to trim (see gapless_decoder.h); off: they carry no trims at all.
  bool gapless = false;
};

// Why open failed: the file itself, or the probe of its container.
struct OpenFailure {
  enum class Stage { Open, Probe } stage;
  std::string text;
};

// Bytes that arrive in order and cannot be sought (a network response body).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buf`: their count, 0 at the end of the data, or an error text.
  virtual std::expected<std::size_t, std::string> read(std::uint8_t* buf, std::size_t size) = 0;
};

// The text a seek on a ByteSource fails with.
inline constexpr const char* kNotSeekableText = "streaming network source is not seekable";

class MediaReader {
 public:
  static std::expected<std::unique_ptr<MediaReader>, OpenFailure> open(const std::string& path, const ProbeHint& hint,
                                                                       ProbeOptions options);
  // The same over bytes that cannot be sought, of unknown length; FFmpeg opens nothing
  // else on its own. Read in pieces of `buffer_bytes`.
  static std::expected<std::unique_ptr<MediaReader>, OpenFailure> open_source(std::unique_ptr<ByteSource> source,
                                                                              const ProbeHint& hint, int buffer_bytes);
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // Index of the default audio track, or -1 when the file has none.
  int default_track() const { return default_track_; }
  const AVCodecParameters& codec_params(int track) const;
  // Frames the container states for the track (none for estimates from the bit rate).
  std::optional<std::uint64_t> stated_frames(int track) const;
  // The stated frames, else the container's estimate from the bit rate.
  std::optional<std::uint64_t> estimated_frames(int track) const;
  // Read with gapless trims: the frames the track plays where its container states that
  // length and leaves the padding past it in the last packet's decoded block, which
  // FFmpeg's decoders then hand out whole: an MP4 track (its edit list, or its sample
  // table less the priming an iTunSMPB note names). None for the other containers,
  // whose packets carry their trims, and when reading without gapless trims.
  std::optional<std::uint64_t> gapless_frames(int track) const;
  // A packet's duration in frames of the track's rate, before any trim; none when the
  // packet states none.
  std::optional<std::uint64_t> packet_frames(int track, const AVPacket& packet) const;
  // The container's own length of the whole file (for raw AAC streams an estimate from
  // the bit rate, which neither states a frame count nor is read by the tag reader).
  std::optional<double> container_duration_secs() const;
  // Size of the file in bytes.
  std::uint64_t file_size() const { return file_size_; }

  // The next packet of any track; valid until the next call. EndOfStream at the end.
  std::expected<const AVPacket*, MediaError> next_packet();

 private:
  MediaReader() = default;
  static int read_cb(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t seek_cb(void* opaque, std::int64_t offset, int whence);
  static int source_read_cb(void* opaque, std::uint8_t* buf, int size);
  // Probes and opens the container over io_ (made by the caller).
  static std::expected<void, OpenFailure> open_container(MediaReader& r, const ProbeHint& hint);

  support::FileDescriptor fd_;
  std::unique_ptr<ByteSource> source_;
  std::uint64_t file_size_ = 0;
  bool gapless_ = false;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int default_track_ = -1;
};

// Whether FFmpeg's decoder for this codec may be used on our files: MPEG layers I to III,
// AAC, ALAC, FLAC, Vorbis, Opus, PCM and the ADPCM codecs.
bool is_supported_codec(int av_codec_id);

}  // namespace app_lib::media
