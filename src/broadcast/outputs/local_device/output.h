// A PCM output that plays the programme mix on a local sound device (a second sound
// card feeding a transmitter, a virtual device feeding other software). The pipeline
// pushes each block into a one-second lock-free ring; the device's real-time thread
// pulls from it and plays silence when it runs empty. A device that goes away is
// reported by every send_pcm from then on, so the health shows it instead of "on_air"
// until the output is started again.
//
//   LocalDeviceOutput out(host, "VelkoSinkB", 48000, 2);   // nullopt: the default device
//   out.start();              // "output device not found: VelkoSinkB"
//   out.send_pcm(frame);      // never blocks; what does not fit is dropped
//
// Thread contract: start, send_pcm and stop on the pipeline's thread; the render
// function on the host's real-time thread (ring only); the error function on a host
// thread (an atomic flag and a text behind a short mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_host.h"
#include "broadcast/output.h"
#include "support/sample_ring.h"

namespace app_lib::broadcast::outputs::local_device {

class LocalDeviceOutput final : public broadcast::PcmSink {
 public:
  // Without a host the platform's own is used.
  LocalDeviceOutput(std::shared_ptr<audio::AudioHost> host, std::optional<std::string> device_name,
                    std::uint32_t sample_rate, std::uint8_t channels);
  ~LocalDeviceOutput() override { stop(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  broadcast::Status send_pcm(const broadcast::AudioFrame& frame) override;
  void stop() override;

  struct Loss {
    std::mutex mutex;
    std::string error;
    std::atomic<bool> lost{false};
  };

 private:
  std::shared_ptr<audio::AudioHost> host_;
  std::optional<std::string> device_name_;
  std::uint32_t sample_rate_;
  std::uint8_t channels_;
  std::string id_;
  std::unique_ptr<audio::AudioStream> stream_;
  support::SampleProducer producer_;
  std::shared_ptr<Loss> loss_;
  std::optional<std::string> lost_;  // the text every send answers once the device is gone
};

}  // namespace app_lib::broadcast::outputs::local_device
