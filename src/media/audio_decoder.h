// Decoders of one audio track: FFmpeg's decoders and our libopus adapter
// behind one interface, and the conversion of decoded blocks to floats.
//
//   auto decoder = make_decoder(reader->codec_params(track));
//   if (!decoder) return fail(decoder.error());
//   auto sink = [&](const AVFrame& block) { append_interleaved_f32(block, samples); };
//   (*decoder)->decode(*packet, sink);   // once per packet of the track
//   (*decoder)->drain(sink);             // at the end of the stream
//
// Decoded blocks are AVFrames in the decoder's own sample format and layout.
// Thread contract: one decoder per thread; no locks.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/media_reader.h"

extern "C" {
struct AVFrame;
}

namespace app_lib::media {

using BlockSink = std::function<void(const AVFrame&)>;

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // Forgets the decoder's state, as at a new logical stream.
  virtual void reset() = 0;
  virtual const AVCodecParameters& codec_params() const = 0;
  // Decodes one packet, handing every block it yields to the sink.
  virtual std::expected<void, MediaError> decode(const AVPacket& packet, const BlockSink& sink) = 0;
  // End of stream: hands out the blocks the decoder still holds.
  virtual std::expected<void, MediaError> drain(const BlockSink& sink) = 0;
};

// Chooses the decoder for a track: Opus through our libopus adapter, the
// studio's other codecs through FFmpeg. Error texts: "Failed to initialize
// Opus decoder: {}", "Unsupported codec: {}", "Codec error: {}".
std::expected<std::unique_ptr<AudioDecoder>, std::string> make_decoder(const AVCodecParameters& params);

// Appends a block as interleaved 32-bit floats, full scale ±1.0.
void append_interleaved_f32(const AVFrame& block, std::vector<float>& out);

}  // namespace app_lib::media
