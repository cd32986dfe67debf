// An in-test sound system: devices the test describes, streams the test drives
// block by block, and errors the test injects.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_host.h"
#include "support/app_handle.h"

namespace velko_test {

using namespace app_lib::audio;

// Stands in for the sound system and the application handle, so that a test runs audio code
// without real devices. Code under test lists devices and builds streams through the host; the
// host hands over ownership but keeps raw pointers, through which the test finds a playing stream
// and pushes blocks through its callbacks. Failures come from maps and sets the test fills
// beforehand, looked up by device key when a stream is built or played. The host has no lock, so
// building, destroying and looking up streams must not overlap across threads. The recording
// handles keep emitted events under a mutex, so events may come from other threads.
class FakeHost : public AudioHost {
 public:
  class Stream : public AudioStream {
   public:
    Stream(FakeHost* host, std::string key, StreamConfig config, RenderFn render, StreamErrorFn error)
        : host_(host), key(std::move(key)), config(config), render_(std::move(render)), error_(std::move(error)) {}
    // Takes the stream off the host's list before its memory goes, so the lookups never meet a
    // dangling pointer. It goes through a raw host pointer, so the host must outlive its streams.
    ~Stream() override { host_->forget(this); }
    std::expected<void, std::string> play() override {
      // The error is looked up at each call, so a test can add or remove one between two attempts.
      // A failed attempt leaves `playing` as it was.
      if (auto it = host_->play_errors.find(key); it != host_->play_errors.end()) return std::unexpected(it->second);
      playing = true;
      return {};
    }
    // One device block of `frames` frames, as the real-time thread would ask for it.
    std::vector<float> pump(std::size_t frames) {
      // The fill value lies far outside the usual -1 to 1, so samples the callback left unwritten
      // stand out. With 2 channels, 64 frames give 128 samples; a stream that isn't playing
      // returns them all as -9.
      std::vector<float> out(frames * config.channels, -9.0f);
      if (playing && render_) render_(out.data(), out.size());
      return out;
    }
    // The same into `out` (a whole number of frames), allocating nothing itself.
    void pump_into(std::vector<float>& out) {
      if (playing && render_) render_(out.data(), out.size());
    }
    void fail(const std::string& text) {
      // Cleared before the callback runs, so a handler that looks for the running stream no longer
      // finds this one. The stream stays listed until its owner destroys it.
      playing = false;
      if (error_) error_(text);
    }

    FakeHost* host_;
    std::string key;
    StreamConfig config;
    bool playing = false;

   private:
    RenderFn render_;
    StreamErrorFn error_;
  };

  // An input stream the test feeds block by block, as the capture thread would.
  class InputStream : public AudioStream {
   public:
    InputStream(FakeHost* host, std::string key, StreamConfig config, CaptureFn capture, StreamErrorFn error)
        : host_(host), key(std::move(key)), config(config), capture_(std::move(capture)), error_(std::move(error)) {}
    ~InputStream() override { host_->forget_input(this); }
    std::expected<void, std::string> play() override {
      if (auto it = host_->play_errors.find(key); it != host_->play_errors.end()) return std::unexpected(it->second);
      playing = true;
      return {};
    }
    // The size passed on counts samples, not frames. Blocks fed before a successful play are
    // dropped.
    void feed(const std::vector<float>& samples) {
      if (playing && capture_) capture_(samples.data(), samples.size());
    }

    FakeHost* host_;
    std::string key;
    StreamConfig config;
    bool playing = false;

   private:
    CaptureFn capture_;
    StreamErrorFn error_;
  };

  std::expected<DeviceList, std::string> devices() override {
    if (listing_error) return std::unexpected(*listing_error);
    return list;
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const AudioDevice& device,
                                                                               const StreamConfig& config,
                                                                               RenderFn render,
                                                                               StreamErrorFn on_error) override {
    // Counted before the error checks, so refused attempts are included; input and output builds
    // share the counter.
    ++builds;
    if (auto it = build_errors.find(device.key); it != build_errors.end()) return std::unexpected(it->second);
    // Refuses one rate on one device, so a test can let a second attempt at another rate succeed.
    if (refused_rates.count({device.key, config.sample_rate})) return std::unexpected(std::string("rate refused"));
    auto s = std::make_unique<Stream>(this, device.key, config, std::move(render), std::move(on_error));
    // Moving the unique_ptr below leaves the object where it is, so this pointer stays valid until
    // the destructor removes it.
    streams.push_back(s.get());
    return std::unique_ptr<AudioStream>(std::move(s));
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                              const StreamConfig& config,
                                                                              CaptureFn capture,
                                                                              StreamErrorFn on_error) override {
    ++builds;
    if (auto it = build_errors.find(device.key); it != build_errors.end()) return std::unexpected(it->second);
    auto s = std::make_unique<InputStream>(this, device.key, config, std::move(capture), std::move(on_error));
    inputs.push_back(s.get());
    return std::unique_ptr<AudioStream>(std::move(s));
  }

  // The input stream of `key` that plays (the most recent one).
  InputStream* input_of(const std::string& key) {
    // Searched from the newest, since an older stream on the same device may still be alive while
    // its replacement plays.
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
      if ((*it)->key == key && (*it)->playing) return *it;
    return nullptr;
  }

  // The most recently built stream that is playing.
  Stream* running() {
    for (auto it = streams.rbegin(); it != streams.rend(); ++it)
      if ((*it)->playing) return *it;
    return nullptr;
  }

  static AudioDevice output(std::string name, std::uint32_t rate = 48000, std::uint16_t channels = 2) {
    AudioDevice d;
    // Built before `name` is moved from below. "Out A" gets the key "out:Out A", which is what the
    // error maps expect.
    d.key = "out:" + name;
    d.name = std::move(name);
    d.can_output = true;
    d.output_ranges = std::vector<ConfigRange>{{channels, 8000, 192000, {}, SampleFormat::F32}};
    d.default_output = StreamConfig{channels, rate, {}, SampleFormat::F32, {}};
    return d;
  }
  static AudioDevice input(std::string name, std::uint16_t channels = 2) {
    AudioDevice d;
    d.key = "in:" + name;
    d.name = std::move(name);
    d.can_input = true;
    d.input_ranges = std::vector<ConfigRange>{{channels, 8000, 96000, {}, SampleFormat::F32}};
    d.default_input = StreamConfig{channels, 48000, {}, SampleFormat::F32, {}};
    return d;
  }
  // Two outputs (A the default at 48 kHz, B) and one input.
  static std::shared_ptr<FakeHost> studio() {
    auto h = std::make_shared<FakeHost>();
    h->list.devices = {output("Out A"), output("Out B"), input("Mic")};
    // Must match the keys built by the helpers above, prefix included.
    h->list.default_output_key = "out:Out A";
    h->list.default_input_key = "in:Mic";
    return h;
  }

  DeviceList list;
  std::optional<std::string> listing_error;
  std::map<std::string, std::string> build_errors;  // by device key
  std::map<std::string, std::string> play_errors;   // by device key
  std::set<std::pair<std::string, std::uint32_t>> refused_rates;
  std::vector<Stream*> streams;
  std::vector<InputStream*> inputs;
  int builds = 0;

 private:
  // Erases by address; a pointer that isn't listed changes nothing.
  void forget(Stream* s) { streams.erase(std::remove(streams.begin(), streams.end(), s), streams.end()); }
  void forget_input(InputStream* s) { inputs.erase(std::remove(inputs.begin(), inputs.end(), s), inputs.end()); }
};

// Records every event the engine emits.
class RecordingApp : public app_lib::support::AppHandle {
 public:
  void emit(std::string_view event, const app_lib::support::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void restart() override {}

  // Returns a copy made under the lock, so the caller can walk it while further events arrive.
  std::vector<std::pair<std::string, app_lib::support::Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    // Goes through events(), which takes the lock itself; locking here as well would deadlock on
    // the non-recursive mutex. Each event gives one entry, empty when its payload has no "state",
    // so positions match those of events().
    for (const auto& [name, payload] : events()) out.push_back(payload.value("state", ""));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, app_lib::support::Json>> events_;
};

// A recording handle whose application-data folder is `dir`, so that the start-up
// wiring opens (or creates) the engine database there.
class DataHomeApp final : public RecordingApp {
 public:
  explicit DataHomeApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::filesystem::path> app_data_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace velko_test
