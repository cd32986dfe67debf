/*
 * Turns a local file or a forward-only byte source into a sequence of compressed packets, with
 * FFmpeg doing the demuxing. Both ways of opening build a custom I/O context whose callbacks pull
 * bytes from the reader object, then share one routine that probes the container, checks it
 * against the allow-list and picks an audio track. Packets are then drawn one at a time through a
 * single reused packet, while the length queries work from the stream headers held in the format
 * context. The callbacks keep a raw pointer to the reader, so it lives on the heap and is never
 * moved. FFmpeg error codes are sorted into the studio's own kinds before callers see them.
 */
#include "media/media_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <mutex>

#include "support/regular_file.h"
#include "support/system_error_text.h"

namespace app_lib::media {

namespace {

constexpr int kReadBufferBytes = 65536;

// Membership here decides both what is_supported_codec answers and which decoders the probe may
// use. ADPCM codecs are absent because they are matched by range.
constexpr std::array kAllowedCodecs = {
    AV_CODEC_ID_MP3,       AV_CODEC_ID_MP2,       AV_CODEC_ID_MP1,       AV_CODEC_ID_AAC,       AV_CODEC_ID_ALAC,
    AV_CODEC_ID_FLAC,      AV_CODEC_ID_VORBIS,    AV_CODEC_ID_OPUS,      AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S8,
    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE,
    AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,
    AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW,
};

// FFmpeg numbers every ADPCM codec in one block, below the AMR codecs.
bool is_adpcm_codec(int av_codec_id) {
  return av_codec_id >= AV_CODEC_ID_ADPCM_IMA_QT && av_codec_id < AV_CODEC_ID_AMR_NB;
}

// Names of every FFmpeg decoder of an allowed codec, for the probe's codec whitelist.
const std::string& allowed_decoder_names() {
  // Built on the first call and kept for the life of the program; the initialisation of a
  // function's static is thread-safe, so readers opening at once share one list.
  static const std::string names = [] {
    std::string list;
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it)) {
      // One codec can have several decoders under different names, and FFmpeg's whitelist matches
      // names rather than ids, so each of them is added.
      if (av_codec_is_decoder(codec) && is_supported_codec(codec->id)) {
        if (!list.empty()) list += ',';
        list += codec->name;
      }
    }
    return list;
  }();
  return names;
}

// FFmpeg may open no second file or URL on its own (references, playlists, segments).
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// FFmpeg's own messages would go to standard error; the studio reports through its results.
void silence_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The length of the audio an iTunSMPB note names (" 00000000 <priming> <padding>
// <length> ...", in hexadecimal), when there is one.
std::optional<std::int64_t> itunes_gapless_length(const AVDictionary* metadata) {
  // With no flags the key must match in full, though letter case is ignored.
  const AVDictionaryEntry* note = av_dict_get(metadata, "iTunSMPB", nullptr, 0);
  if (!note || !note->value) return std::nullopt;
  unsigned priming = 0, padding = 0;
  unsigned long long length = 0;
  // The first field is skipped by %*x and not counted, hence three conversions. " 00000000
  // 00000840 0000037C 000000000000AC44" gives priming 2112, padding 892 and length 44100. The
  // upper bound keeps the cast to a signed value from going negative.
  if (std::sscanf(note->value, "%*x %x %x %llx", &priming, &padding, &length) != 3 || length == 0 ||
      length > static_cast<unsigned long long>(INT64_MAX))
    return std::nullopt;
  return static_cast<std::int64_t>(length);
}

}  // namespace

bool is_supported_codec(int av_codec_id) {
  if (is_adpcm_codec(av_codec_id)) return true;
  for (auto id : kAllowedCodecs) {
    if (id == av_codec_id) return true;
  }
  return false;
}

MediaError media_error_from_av(int av_error) {
  // Any code not matched below stays Io, including the EIO that a failing byte source is reported
  // with.
  MediaErrorKind kind = MediaErrorKind::Io;
  if (av_error == AVERROR_EOF) {
    kind = MediaErrorKind::EndOfStream;
  } else if (av_error == AVERROR_INVALIDDATA || av_error == AVERROR_BUG) {
    kind = MediaErrorKind::Malformed;
  } else if (av_error == AVERROR_PATCHWELCOME || av_error == AVERROR(ENOSYS) || av_error == AVERROR_DECODER_NOT_FOUND ||
             av_error == AVERROR_DEMUXER_NOT_FOUND) {
    kind = MediaErrorKind::Unsupported;
  } else if (av_error == AVERROR(ENOMEM)) {
    kind = MediaErrorKind::LimitReached;
  }
  return {kind, av_error_text(av_error)};
}

ProbeHint create_hint_for_path(const std::string& path) {
  // The directory part is cut off first, so a dot in a folder name is not taken for an extension:
  // "/a.b/song" gives no hint.
  auto slash = path.find_last_of('/');
  auto name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension, so ".mp3" gives an empty hint.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  std::string lower;
  // The lower-case copy serves only the comparison: "x.OPUS" becomes "ogg", while "x.MP3" keeps
  // its hint as "MP3".
  for (unsigned char c : ext) lower += static_cast<char>(std::tolower(c));
  if (lower == "opus") return {"ogg"};
  return {ext};
}

int MediaReader::read_cb(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<MediaReader*>(opaque);
  for (;;) {
    ssize_t n = ::read(self->fd_.get(), buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    // FFmpeg expects the end of the data as AVERROR_EOF, not as a count of 0.
    if (n == 0) return AVERROR_EOF;
    // A read interrupted by a signal is tried again; other failures go back as a negative errno
    // code. A short read is fine, since FFmpeg asks again.
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t MediaReader::seek_cb(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<MediaReader*>(opaque);
  // This is a question about the size, not a move, so the file position must stay where it is. The
  // answer is the size taken when the file was opened.
  if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(self->file_size_);
  // AVSEEK_FORCE is FFmpeg's own flag and is masked out, leaving a plain SEEK_SET, SEEK_CUR or
  // SEEK_END for lseek.
  off_t pos = ::lseek(self->fd_.get(), offset, whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : pos;
}

std::expected<std::unique_ptr<MediaReader>, OpenFailure> MediaReader::open(const std::string& path,
                                                                           const ProbeHint& hint,
                                                                           ProbeOptions options) {
  using Stage = OpenFailure::Stage;
  silence_ffmpeg_log();
  // Held by the owning pointer from the start, so every early return below runs the destructor on
  // whatever has been set up so far.
  std::unique_ptr<MediaReader> r(new MediaReader());
  r->gapless_ = options.gapless;

  auto fd = support::open_regular_file(path, support::FileMode::Read);
  if (!fd) return std::unexpected(OpenFailure{Stage::Open, fd.error()});
  r->fd_ = std::move(*fd);
  struct stat st {};
  if (::fstat(r->fd_.get(), &st) != 0)
    return std::unexpected(OpenFailure{Stage::Open, support::system_error_text(errno)});
  // Must be set before the container is opened, because FFmpeg may ask seek_cb for the size while
  // probing.
  r->file_size_ = static_cast<std::uint64_t>(st.st_size);

  // Comes from FFmpeg's allocator because FFmpeg may replace the buffer with one of another size
  // and frees it with its own functions.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
  if (!buffer) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  r->io_ =
      avio_alloc_context(buffer, kReadBufferBytes, 0, r.get(), &MediaReader::read_cb, nullptr, &MediaReader::seek_cb);
  if (!r->io_) {
    // Without a context nothing owns the buffer yet, and the destructor only reaches it through
    // io_.
    av_free(buffer);
    return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  }

  if (auto opened = open_container(*r, hint); !opened) return std::unexpected(opened.error());
  return r;
}

std::expected<void, OpenFailure> MediaReader::open_container(MediaReader& r, const ProbeHint& hint) {
  using Stage = OpenFailure::Stage;
  // The hint takes part in probing as the extension of a stand-in file name.
  std::string probe_name = hint.extension.empty() ? std::string("input") : "input." + hint.extension;
  const AVInputFormat* format = nullptr;
  // The bytes read for probing are put back into the I/O context, so opening starts at the first
  // byte again even when the source cannot seek.
  int ret = av_probe_input_buffer2(r.io_, &format, probe_name.c_str(), nullptr, 0, 0);
  if (ret < 0) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(ret)});
  // A demuxer's name can itself be a list, such as "mov,mp4,m4a,3gp,3g2,mj2"; one shared entry is
  // enough to pass.
  if (av_match_list(format->name, kAllowedDemuxers, ',') <= 0) {
    return std::unexpected(OpenFailure{Stage::Probe, fmt::format("container '{}' is not supported", format->name)});
  }

  r.format_ = avformat_alloc_context();
  if (!r.format_) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  r.format_->pb = r.io_;
  // Tells FFmpeg that the I/O context belongs to the caller, so closing the format context leaves
  // io_ for the destructor to free.
  r.format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  r.format_->io_open = &refuse_nested_open;
  // The context frees these three strings itself, so each must be a copy from FFmpeg's allocator,
  // not a literal or the shared list.
  r.format_->protocol_whitelist = av_strdup("file");
  r.format_->format_whitelist = av_strdup(kAllowedDemuxers);
  r.format_->codec_whitelist = av_strdup(allowed_decoder_names().c_str());
  AVDictionary* opts = nullptr;
  // Keeps the mov demuxer from following references to media data in other files.
  av_dict_set(&opts, "enable_drefs", "0", 0);
  ret = avformat_open_input(&r.format_, probe_name.c_str(), format, &opts);
  av_dict_free(&opts);
  if (ret < 0) {
    // avformat_open_input frees the context on failure.
    r.format_ = nullptr;
    return std::unexpected(OpenFailure{Stage::Probe, av_error_text(ret)});
  }
  // Packets read ahead to complete the stream parameters are queued inside FFmpeg, so next_packet
  // still begins with the first one.
  ret = avformat_find_stream_info(r.format_, nullptr);
  if (ret < 0) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(ret)});

  r.default_track_ = av_find_best_stream(r.format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Any negative error code becomes -1. A container without audio still opens, and callers must
  // check the track before using it as an index.
  if (r.default_track_ < 0) r.default_track_ = -1;
  r.packet_ = av_packet_alloc();
  if (!r.packet_) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  return {};
}

int MediaReader::source_read_cb(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<MediaReader*>(opaque);
  auto n = self->source_->read(buf, static_cast<std::size_t>(size));
  // Only the fact of the failure passes through FFmpeg; the source's own error text is dropped
  // here.
  if (!n) return AVERROR(EIO);
  return *n == 0 ? AVERROR_EOF : static_cast<int>(*n);
}

std::expected<std::unique_ptr<MediaReader>, OpenFailure> MediaReader::open_source(std::unique_ptr<ByteSource> source,
                                                                                  const ProbeHint& hint,
                                                                                  int buffer_bytes) {
  using Stage = OpenFailure::Stage;
  silence_ffmpeg_log();
  // gapless_ stays false and file_size_ stays 0 for a source, so its packets carry no trims and
  // its size is not known.
  std::unique_ptr<MediaReader> r(new MediaReader());
  r->source_ = std::move(source);
  auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<std::size_t>(buffer_bytes)));
  if (!buffer) return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  // No seek function: FFmpeg treats the source as a stream that only goes forward.
  r->io_ = avio_alloc_context(buffer, buffer_bytes, 0, r.get(), &MediaReader::source_read_cb, nullptr, nullptr);
  if (!r->io_) {
    av_free(buffer);
    return std::unexpected(OpenFailure{Stage::Probe, av_error_text(AVERROR(ENOMEM))});
  }
  r->io_->seekable = 0;
  if (auto opened = open_container(*r, hint); !opened) return std::unexpected(opened.error());
  return r;
}

// Also runs on a half-opened reader, so each pointer may still be null. The format context goes
// first because it uses io_. The buffer is freed through io_, since FFmpeg may have replaced the
// one first allocated. The file descriptor and the source are members and outlive this body, so
// the callbacks stay usable while it runs.
MediaReader::~MediaReader() {
  av_packet_free(&packet_);
  if (format_) avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

// The track must be a valid stream index, as it is not checked here or in the length queries
// below. The reference lives only as long as the reader.
const AVCodecParameters& MediaReader::codec_params(int track) const {
  return *format_->streams[track]->codecpar;
}

std::optional<std::uint64_t> MediaReader::stated_frames(int track) const {
  if (format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
  return estimated_frames(track);
}

std::optional<std::uint64_t> MediaReader::estimated_frames(int track) const {
  const AVStream* stream = format_->streams[track];
  int rate = stream->codecpar->sample_rate;
  if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || rate <= 0) return std::nullopt;
  // Converts from the stream's time base to frames, rounded to the nearest: 90000 ticks of 1/90000
  // s at 48000 Hz are 48000 frames.
  std::int64_t frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
  if (frames <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(frames);
}

std::optional<std::uint64_t> MediaReader::gapless_frames(int track) const {
  // The demuxer's name is a list for the MP4 family, so "mov" is matched as one of its entries.
  if (!gapless_ || !av_match_name("mov", format_->iformat->name)) return std::nullopt;
  const AVStream* stream = format_->streams[track];
  const int rate = stream->codecpar->sample_rate;
  if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || rate <= 0) return std::nullopt;
  // An edit list makes the track's length its own and starts it at 0; without one the
  // length is the sample table's, from the first packet on, and the priming FFmpeg
  // skips (from iTunSMPB) moves the start past it.
  const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(stream->start_time, 0);
  // A start at or past the end would leave a length of zero or less.
  if (start >= stream->duration) return std::nullopt;
  // With a time base of 1/44100, a duration of 47104 and a start of 2112 give 44992 frames; a note
  // naming 44100 then shortens that to 44100. A longer note changes nothing.
  std::int64_t frames = av_rescale_q(stream->duration - start, stream->time_base, AVRational{1, rate});
  // iTunes writes every packet's full length into the sample table; its note names the
  // length of the audio itself.
  if (auto noted = itunes_gapless_length(format_->metadata); noted && *noted < frames) frames = *noted;
  if (frames <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(frames);
}

std::optional<std::uint64_t> MediaReader::packet_frames(int track, const AVPacket& packet) const {
  const AVStream* stream = format_->streams[track];
  const int rate = stream->codecpar->sample_rate;
  if (packet.duration <= 0 || rate <= 0) return std::nullopt;
  // A coarse time base makes this approximate: 26 ms at 44100 Hz comes to 1147 frames, though an
  // MP3 packet of that length holds 1152.
  return static_cast<std::uint64_t>(av_rescale_q(packet.duration, stream->time_base, AVRational{1, rate}));
}

std::optional<double> MediaReader::container_duration_secs() const {
  if (format_->duration == AV_NOPTS_VALUE || format_->duration <= 0) return std::nullopt;
  // The container's duration is in microseconds, so 2500000 gives 2.5 seconds.
  return static_cast<double>(format_->duration) / AV_TIME_BASE;
}

std::expected<const AVPacket*, MediaError> MediaReader::next_packet() {
  // Releases the previous packet's data before the packet is filled again, which is why an earlier
  // result must not be used after this call.
  av_packet_unref(packet_);
  int ret = av_read_frame(format_, packet_);
  if (ret < 0) return std::unexpected(media_error_from_av(ret));
  if (!gapless_) {
    // Without gapless trimming the decoders must see neither the trim
    // amounts nor the packets the container marks as priming.
    av_packet_shrink_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, 0);
    // FFmpeg's decoders drop the output of packets with this flag, which would remove the priming
    // even with the trim amounts gone.
    packet_->flags &= ~AV_PKT_FLAG_DISCARD;
  }
  return packet_;
}

}  // namespace app_lib::media
