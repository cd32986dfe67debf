// AudioHost over the PulseAudio client library's asynchronous API with its threaded
// main loop. Sinks are output devices, sources (monitors included) input devices,
// a device's name is its description. Every listing and every stream has its own
// server connection, so a listing always sees the server as it is now and a stream
// that dies takes nothing else with it. A stream's main loop is its real-time
// thread; its failure reaches the error function through a small relay thread that
// sleeps until the stream's state changes.
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "audio/audio_host.h"
#include "audio/underflow_holes.h"
#include "support/named_thread.h"

namespace app_lib::audio {
namespace {

// The host's default buffer: at most 50 ms queued at the server, which reports 35 to
// 40 ms of latency on average (the stream's queue, about 25 ms, plus a device buffer
// that runs down from 24 ms and is refilled): the monitor latency an operator accepts.
// The server splits the target into its device buffer, half of what is left after twice
// the request size, and the queue it keeps for the stream, and wakes up once per device
// buffer, and so does this stream's thread (once more, most times, when the server
// hands back the blocks it has played): with 1 ms requests the device buffer is 24 ms
// and each side wakes about 42 times a second. (A 40 ms target gave a 19 ms device
// buffer, 52 wake-ups a second and about 30 ms reported; 3 ms requests: 17 ms and 60.)
// Each wake-up of either side costs far more than the render, so the device buffer is
// as long as the latency allows. Capture streams are handed over in 10 ms fragments.
constexpr std::uint64_t kTargetLatencyUs = 50'000;
constexpr std::uint64_t kRequestUs = 1'000;
constexpr std::uint64_t kCaptureFragmentUs = 10'000;

std::string error_text(pa_context* ctx) {
  return pa_strerror(pa_context_errno(ctx));
}

SampleFormat format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    default:
      return SampleFormat::Other;
  }
}

// The server converts rates, channel counts and formats, so every device accepts
// float at any rate the server takes; stereo is always offered beside the
// device's own layout.
std::vector<ConfigRange> accepted_ranges(const pa_sample_spec& ss) {
  std::vector<ConfigRange> ranges;
  ranges.push_back({static_cast<std::uint16_t>(ss.channels), 1, PA_RATE_MAX, {}, SampleFormat::F32});
  if (ss.channels != 2) ranges.push_back({2, 1, PA_RATE_MAX, {}, SampleFormat::F32});
  return ranges;
}

StreamConfig own_config(const pa_sample_spec& ss) {
  return {static_cast<std::uint16_t>(ss.channels), ss.rate, {}, format_of(ss.format), {}};
}

// One server connection with its own main-loop thread.
class Connection {
 public:
  // `thread_name` names the main-loop thread; a stream's loop also asks for
  // real-time scheduling, which the system may refuse (it then runs as it is).
  static std::expected<std::unique_ptr<Connection>, std::string> open(const char* thread_name, bool realtime) {
    auto c = std::unique_ptr<Connection>(new Connection());
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return std::unexpected(std::string("cannot create the sound-server main loop"));
    pa_threaded_mainloop_set_name(c->loop_, thread_name);
    c->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "velko");
    if (!c->ctx_) return std::unexpected(std::string("cannot create a sound-server context"));
    pa_context_set_state_callback(c->ctx_, &Connection::on_state, c.get());
    if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(error_text(c->ctx_));
    if (pa_threaded_mainloop_start(c->loop_) < 0)
      return std::unexpected(std::string("cannot start the sound-server main loop"));
    c->running_ = true;
    pa_threaded_mainloop_lock(c->loop_);
    if (realtime) pa_threaded_mainloop_once_unlocked(c->loop_, &Connection::ask_realtime, nullptr);
    pa_context_state_t state;
    while ((state = pa_context_get_state(c->ctx_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
      pa_threaded_mainloop_wait(c->loop_);
    std::string err = state == PA_CONTEXT_READY ? "" : error_text(c->ctx_);
    pa_threaded_mainloop_unlock(c->loop_);
    if (!err.empty()) return std::unexpected(err);
    return c;
  }

  ~Connection() {
    if (running_) pa_threaded_mainloop_stop(loop_);
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* ctx() const { return ctx_; }

  // Waits (lock held) until the operation finishes.
  void wait(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

 private:
  Connection() = default;
  static void on_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop_, 0);
  }
  static void ask_realtime(pa_threaded_mainloop*, void*) {
    sched_param param{};
    param.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool running_ = false;
};

class Lock {
 public:
  explicit Lock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~Lock() { pa_threaded_mainloop_unlock(m_); }

 private:
  pa_threaded_mainloop* m_;
};

struct Listing {
  Connection* conn;
  DeviceList list;
  std::optional<std::string> default_sink, default_source;
  bool failed = false;
};

class PulseStream final : public AudioStream {
 public:
  PulseStream(std::unique_ptr<Connection> conn, std::uint16_t channels, RenderFn render, CaptureFn capture,
              StreamErrorFn on_error)
      : conn_(std::move(conn)),
        channels_(channels),
        render_(std::move(render)),
        capture_(std::move(capture)),
        on_error_(std::move(on_error)) {}

  ~PulseStream() override {
    stop_relay();  // the error function is never called after this
    if (stream_) {
      {
        Lock lock(conn_->loop());
        closing_ = true;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      stream_ = nullptr;
    }
    conn_.reset();  // stops the main-loop thread: no callback runs after this
  }

  std::expected<void, std::string> connect(const AudioDevice& device, const StreamConfig& config, bool output) {
    Lock lock(conn_->loop());
    if (config.underflows) holes_.emplace(config.underflows);
    pa_sample_spec ss{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&ss)) return std::unexpected(std::string("invalid stream configuration"));
    pa_channel_map map;
    pa_channel_map_init_auto(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(conn_->ctx(), output ? "velko output" : "velko input", &ss, &map);
    if (!stream_) return std::unexpected(error_text(conn_->ctx()));
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = 0;  // start at once; a late block is an underrun, never a stall
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &ss));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUs, &ss));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUs, &ss));
    // Opened so that the server never moves the stream: losing the device is an error.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    int rc;
    if (output) {
      pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
      if (holes_) pa_stream_set_underflow_callback(stream_, &PulseStream::on_underflow, this);
      rc = pa_stream_connect_playback(stream_, device.key.c_str(), &attr, flags, nullptr, nullptr);
    } else {
      pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
      rc = pa_stream_connect_record(stream_, device.key.c_str(), &attr, flags);
    }
    if (rc < 0) return std::unexpected(error_text(conn_->ctx()));
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
      pa_threaded_mainloop_wait(conn_->loop());
    if (state != PA_STREAM_READY) return std::unexpected(error_text(conn_->ctx()));
    ready_ = true;
    start_relay();
    return {};
  }

  // The stream runs from its build on, writing silence; play() lets the render
  // function in without a round trip to the server.
  std::expected<void, std::string> play() override {
    Lock lock(conn_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return std::unexpected(error_text(conn_->ctx()));
    started_.store(true, std::memory_order_release);
    return {};
  }

 private:
  static void on_state(pa_stream* s, void* p) {
    auto* self = static_cast<PulseStream*>(p);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (self->ready_ && !self->closing_ && !self->reported_ &&
        (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      // This is the stream's real-time thread: only the error code is kept here, and
      // the relay thread reports it.
      self->reported_ = true;
      self->failure_.store(pa_context_errno(self->conn_->ctx()), std::memory_order_release);
    }
    pa_threaded_mainloop_signal(self->conn_->loop(), 0);
  }

  // The relay sleeps on the main loop's condition until a state change signals it (the
  // stream's thread signals every state change anyway, and only those), and hands the
  // failure's text to the error function once. It never wakes on its own: a thread
  // that looks a few times a second costs more than the stream's thread.
  void start_relay() {
    if (!on_error_) return;
    auto relay = support::spawn_named("velko-pa-watch", [this] {
      pa_threaded_mainloop* loop = conn_->loop();
      pa_threaded_mainloop_lock(loop);
      while (!relay_stop_) {
        int err = failure_.exchange(kNoFailure, std::memory_order_acq_rel);
        if (err == kNoFailure) {
          pa_threaded_mainloop_wait(loop);
          continue;
        }
        pa_threaded_mainloop_unlock(loop);
        on_error_(err ? pa_strerror(err) : "stream terminated");
        pa_threaded_mainloop_lock(loop);
      }
      pa_threaded_mainloop_unlock(loop);
    });
    if (relay) relay_ = std::move(*relay);
  }

  void stop_relay() {
    {
      Lock lock(conn_->loop());
      relay_stop_ = true;
      pa_threaded_mainloop_signal(conn_->loop(), 0);
    }
    if (relay_.joinable()) relay_.join();
  }

  // Real-time: fills the server's own memory, no allocation, no lock of ours.
  static void on_write(pa_stream* s, std::size_t nbytes, void* p) {
    auto* self = static_cast<PulseStream*>(p);
    const std::size_t frame_bytes = std::size_t{self->channels_} * sizeof(float);
    bool started = self->started_.load(std::memory_order_acquire);
    while (nbytes >= frame_bytes) {
      void* data = nullptr;
      std::size_t n = nbytes;
      if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
      n = std::min({n, nbytes, kMaxHostBlockFrames * frame_bytes});
      n -= n % frame_bytes;
      if (n == 0) {
        pa_stream_cancel_write(s);
        return;
      }
      auto* samples = static_cast<float*>(data);
      if (started && self->render_)
        self->render_(samples, n / sizeof(float));
      else
        std::memset(data, 0, n);
      if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      nbytes -= n;
    }
  }

  // The stream's real-time thread: the place and time of the notice (a clock read, no
  // call into the kernel) and at most one atomic add; the reporter logs the first.
  static void on_underflow(pa_stream* s, void* p) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    static_cast<PulseStream*>(p)->holes_->notice(
        pa_stream_get_underflow_index(s),
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  }

  static void on_read(pa_stream* s, std::size_t, void* p) {
    auto* self = static_cast<PulseStream*>(p);
    const std::size_t frame_bytes = std::size_t{self->channels_} * sizeof(float);
    for (;;) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      // A hole (data null) carries no samples; it is dropped like the rest.
      if (data && self->started_.load(std::memory_order_acquire) && self->capture_) {
        std::size_t usable = n - n % frame_bytes;
        if (usable) self->capture_(static_cast<const float*>(data), usable / sizeof(float));
      }
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<Connection> conn_;
  pa_stream* stream_ = nullptr;
  std::uint16_t channels_;
  RenderFn render_;
  CaptureFn capture_;
  StreamErrorFn on_error_;
  std::optional<UnderflowHoles> holes_;  // set before the stream connects
  std::atomic<bool> started_{false};
  bool ready_ = false;
  bool closing_ = false;
  bool reported_ = false;
  // The failed stream's error code (0: none given) until the relay has taken it.
  static constexpr int kNoFailure = -1;
  std::atomic<int> failure_{kNoFailure};
  std::thread relay_;
  bool relay_stop_ = false;  // behind the main loop's lock
};

class PulseHost final : public AudioHost {
 public:
  std::expected<DeviceList, std::string> devices() override {
    auto conn = Connection::open("velko-pa-list", false);
    if (!conn) return std::unexpected(conn.error());
    Listing listing{conn->get(), {}, {}, {}};
    {
      Lock lock((*conn)->loop());
      pa_context* ctx = (*conn)->ctx();
      (*conn)->wait(pa_context_get_server_info(ctx, &PulseHost::on_server, &listing));
      (*conn)->wait(pa_context_get_sink_info_list(ctx, &PulseHost::on_sink, &listing));
      (*conn)->wait(pa_context_get_source_info_list(ctx, &PulseHost::on_source, &listing));
    }
    if (listing.failed) return std::unexpected(std::string("cannot enumerate the sound server's devices"));
    for (const auto& d : listing.list.devices) {
      if (d.can_output && listing.default_sink && d.key == "sink:" + *listing.default_sink)
        listing.list.default_output_key = d.key;
      if (d.can_input && listing.default_source && d.key == "source:" + *listing.default_source)
        listing.list.default_input_key = d.key;
    }
    return std::move(listing.list);
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const AudioDevice& device,
                                                                               const StreamConfig& config,
                                                                               RenderFn render,
                                                                               StreamErrorFn on_error) override {
    return build(device, config, std::move(render), {}, std::move(on_error), true);
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                              const StreamConfig& config,
                                                                              CaptureFn capture,
                                                                              StreamErrorFn on_error) override {
    return build(device, config, {}, std::move(capture), std::move(on_error), false);
  }

 private:
  static std::expected<std::unique_ptr<AudioStream>, std::string> build(const AudioDevice& device,
                                                                        const StreamConfig& config, RenderFn render,
                                                                        CaptureFn capture, StreamErrorFn on_error,
                                                                        bool output) {
    static constexpr std::string_view kSink = "sink:", kSource = "source:";
    std::string_view prefix = output ? kSink : kSource;
    if (device.key.rfind(prefix, 0) != 0)
      return std::unexpected(std::string(output ? "not an output device" : "not an input device"));
    auto conn = Connection::open(output ? "velko-pa-out" : "velko-pa-in", true);
    if (!conn) return std::unexpected(conn.error());
    auto stream = std::make_unique<PulseStream>(std::move(*conn), config.channels, std::move(render),
                                                std::move(capture), std::move(on_error));
    AudioDevice server_side = device;
    server_side.key = device.key.substr(prefix.size());
    if (auto ok = stream->connect(server_side, config, output); !ok) return std::unexpected(ok.error());
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

  static void on_server(pa_context*, const pa_server_info* info, void* p) {
    auto* l = static_cast<Listing*>(p);
    if (info && info->default_sink_name) l->default_sink = info->default_sink_name;
    if (info && info->default_source_name) l->default_source = info->default_source_name;
    pa_threaded_mainloop_signal(l->conn->loop(), 0);
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* p) {
    auto* l = static_cast<Listing*>(p);
    if (eol < 0) l->failed = true;
    if (eol == 0 && info) {
      AudioDevice d;
      d.key = std::string("sink:") + (info->name ? info->name : "");
      if (info->description) d.name = info->description;
      d.can_output = true;
      d.output_ranges = accepted_ranges(info->sample_spec);
      d.default_output = own_config(info->sample_spec);
      l->list.devices.push_back(std::move(d));
    }
    pa_threaded_mainloop_signal(l->conn->loop(), 0);
  }

  static void on_source(pa_context*, const pa_source_info* info, int eol, void* p) {
    auto* l = static_cast<Listing*>(p);
    if (eol < 0) l->failed = true;
    if (eol == 0 && info) {
      AudioDevice d;
      d.key = std::string("source:") + (info->name ? info->name : "");
      if (info->description) d.name = info->description;
      d.can_input = true;
      d.input_ranges = accepted_ranges(info->sample_spec);
      d.default_input = own_config(info->sample_spec);
      l->list.devices.push_back(std::move(d));
    }
    pa_threaded_mainloop_signal(l->conn->loop(), 0);
  }
};

}  // namespace

std::shared_ptr<AudioHost> default_host() {
  return std::make_shared<PulseHost>();
}

}  // namespace app_lib::audio
