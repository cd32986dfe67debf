// Writes the sixteen built-in sounds of the default cart bank as 16-bit stereo
// 48 kHz WAV files ("fmt " and "data" chunks only), synthesised here so the
// build needs no recordings. Deterministic: the same bytes on every build.
//
//   velko-sounds <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
  std::size_t frames() const { return left.size(); }
  void add(std::size_t i, double v, double pan) {  // pan -1 (left) .. 1 (right), equal power
    if (i >= left.size()) return;
    double angle = (pan + 1.0) * kPi / 4.0;
    left[i] += float(v * std::cos(angle));
    right[i] += float(v * std::sin(angle));
  }
};

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

std::size_t at(double secs) {
  return std::size_t(secs * kRate);
}

// A tone whose frequency may glide, with attack and exponential decay.
void tone(Stereo& s, double start, double dur, double f0, double f1, double amp, double decay, double pan = 0,
          double attack = 0.004) {
  double phase = 0;
  std::size_t n = at(dur), base = at(start);
  for (std::size_t i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double f = f0 + (f1 - f0) * (t / dur);
    phase += 2 * kPi * f / kRate;
    double env = std::min(1.0, t / attack) * std::exp(-decay * t) * std::min(1.0, (dur - t) / 0.01);
    s.add(base + i, amp * env * std::sin(phase), pan);
  }
}

// A struck bell: inharmonic partials, the higher ones dying sooner.
void bell(Stereo& s, double start, double dur, double f, double amp, double pan = 0) {
  const double ratios[] = {1.0, 2.0, 2.76, 5.4, 8.93};
  const double gains[] = {1.0, 0.6, 0.45, 0.25, 0.12};
  for (int k = 0; k < 5; ++k)
    tone(s, start, dur, f * ratios[k], f * ratios[k], amp * gains[k], 1.6 + k * 1.4, pan, 0.002);
}

// Noise through a one-pole low-pass whose cut-off moves from c0 to c1 (0..1), panned over time.
void noise(Stereo& s, Noise& rng, double start, double dur, double amp, double decay, double c0, double c1,
           double pan0 = 0, double pan1 = 0, double attack = 0.002) {
  double y = 0;
  std::size_t n = at(dur), base = at(start);
  for (std::size_t i = 0; i < n; ++i) {
    double t = double(i) / kRate, x = t / dur;
    double c = c0 + (c1 - c0) * x;
    y += c * (rng.next() - y);
    double env = std::min(1.0, t / attack) * std::exp(-decay * t) * std::min(1.0, (dur - t) / 0.01);
    s.add(base + i, amp * env * y, pan0 + (pan1 - pan0) * x);
  }
}

void square(Stereo& s, double start, double dur, double f, double amp, double decay) {
  for (int h = 1; h <= 15; h += 2) tone(s, start, dur, f * h, f * h, amp / h, decay);
}

struct Sound {
  const char* name;
  std::size_t data_bytes;
  std::function<void(Stereo&, Noise&)> draw;
};

const std::vector<Sound>& sounds() {
  static const std::vector<Sound> list = {
      {"alert_dead_air.wav", 207744,
       [](Stereo& s, Noise&) {
         for (int i = 0; i < 4; ++i) tone(s, i * 0.26, 0.22, i % 2 ? 660 : 880, i % 2 ? 660 : 880, 0.5, 2.0);
       }},
      {"beep_confirm.wav", 90624, [](Stereo& s, Noise&) { tone(s, 0, 0.46, 1000, 1000, 0.6, 6.0); }},
      {"busy_tone.wav", 503040,
       [](Stereo& s, Noise&) {
         for (int i = 0; i < 3; ++i) {
           tone(s, i * 0.9, 0.5, 480, 480, 0.3, 0.0);
           tone(s, i * 0.9, 0.5, 620, 620, 0.3, 0.0);
         }
       }},
      {"buzzer_error.wav", 140544, [](Stereo& s, Noise&) { square(s, 0, 0.72, 110, 0.5, 1.5); }},
      {"countdown_tick.wav", 167424,
       [](Stereo& s, Noise& r) {
         noise(s, r, 0, 0.02, 0.6, 80, 0.9, 0.9);
         tone(s, 0, 0.85, 1200, 1200, 0.4, 7.0);
       }},
      {"ding_bell.wav", 543744, [](Stereo& s, Noise&) { bell(s, 0, 2.82, 880, 0.5); }},
      {"door_bell.wav", 776060,
       [](Stereo& s, Noise&) {
         bell(s, 0, 2.0, 659.25, 0.45, -0.2);
         bell(s, 0.9, 3.1, 523.25, 0.45, 0.2);
       }},
      {"horn_alert.wav", 236544,
       [](Stereo& s, Noise&) {
         for (double f : {440.0, 554.37, 659.25})
           for (int h = 1; h <= 6; ++h) tone(s, 0, 1.22, f * h, f * h * 1.01, 0.18 / h, 0.8, 0, 0.03);
       }},
      {"impact_boom.wav", 793344,
       [](Stereo& s, Noise& r) {
         tone(s, 0, 4.1, 80, 28, 0.9, 1.1, 0, 0.001);
         noise(s, r, 0, 1.5, 0.5, 4.0, 0.3, 0.02, -0.3, 0.3);
       }},
      {"news_sting.wav", 465024,
       [](Stereo& s, Noise& r) {
         const double notes[] = {392.0, 523.25, 659.25, 783.99};
         for (int i = 0; i < 4; ++i) bell(s, i * 0.14, 2.4 - i * 0.14, notes[i], 0.3, -0.3 + 0.2 * i);
         noise(s, r, 0.42, 1.2, 0.25, 3.0, 0.8, 0.3);
       }},
      {"phone_ring.wav", 514944,
       [](Stereo& s, Noise&) {
         for (int burst = 0; burst < 2; ++burst)
           for (int i = 0; i < 20; ++i) {
             double t0 = burst * 1.3 + i * 0.05;
             tone(s, t0, 0.025, 440, 440, 0.35, 0);
             tone(s, t0, 0.025, 480, 480, 0.35, 0);
           }
       }},
      {"rimshot_sting.wav", 388224,
       [](Stereo& s, Noise& r) {
         tone(s, 0.0, 0.35, 180, 120, 0.7, 10, -0.2, 0.001);
         tone(s, 0.25, 0.35, 140, 90, 0.7, 10, 0.2, 0.001);
         noise(s, r, 0.62, 1.4, 0.45, 2.5, 0.95, 0.9, 0.3, 0.3);
       }},
      {"riser_sweep.wav", 582144,
       [](Stereo& s, Noise& r) {
         for (int h = 1; h <= 5; ++h) {
           double amp = 0.25 / h;
           std::size_t n = at(3.0);
           double phase = 0;
           for (std::size_t i = 0; i < n; ++i) {
             double x = double(i) / double(n);
             phase += 2 * kPi * (200 + 1800 * x * x) * h / kRate;
             s.add(i, amp * x * x * std::sin(phase) * std::min(1.0, (1 - x) * 100), 0);
           }
         }
         noise(s, r, 0, 3.02, 0.3, -0.9, 0.05, 0.7, -0.8, 0.8, 1.0);
       }},
      {"success_chime.wav", 463104,
       [](Stereo& s, Noise&) {
         const double notes[] = {523.25, 659.25, 783.99, 1046.5};
         for (int i = 0; i < 4; ++i) bell(s, i * 0.12, 2.4 - i * 0.12, notes[i], 0.3, -0.3 + 0.2 * i);
       }},
      {"time_pips.wav", 1079040,
       [](Stereo& s, Noise&) {
         for (int i = 0; i < 5; ++i) tone(s, i * 1.0, 0.1, 1000, 1000, 0.5, 0, 0, 0.002);
         tone(s, 5.0, 0.5, 1000, 1000, 0.5, 0, 0, 0.002);
       }},
      {"whoosh_transition.wav", 447744,
       [](Stereo& s, Noise& r) { noise(s, r, 0, 2.32, 0.9, 1.2, 0.02, 0.4, -0.9, 0.9, 0.8); }},
  };
  return list;
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xffff));
  put16(out, std::uint16_t(v >> 16));
}

std::string wav_bytes(const Stereo& s, std::size_t data_bytes) {
  float peak = 1e-6f;
  for (std::size_t i = 0; i < s.frames(); ++i) peak = std::max({peak, std::abs(s.left[i]), std::abs(s.right[i])});
  const float gain = 0.8f / peak;
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put32(out, std::uint32_t(4 + 8 + 16 + 8 + data_bytes));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  out += "data";
  put32(out, std::uint32_t(data_bytes));
  for (std::size_t i = 0; i < data_bytes / 4; ++i) {
    for (float v : {s.left[i], s.right[i]}) {
      float x = std::clamp(v * gain, -1.0f, 1.0f);
      put16(out, std::uint16_t(std::int16_t(std::lround(x * 32767.0f))));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velko-sounds <output folder>\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::uint32_t seed = 0x5eed;
  for (const Sound& sound : sounds()) {
    Stereo s(sound.data_bytes / 4);
    Noise rng(seed++);
    sound.draw(s, rng);
    std::string bytes = wav_bytes(s, sound.data_bytes);
    std::ofstream out(dir / sound.name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "velko-sounds: cannot write %s\n", (dir / sound.name).c_str());
      return 1;
    }
  }
  return 0;
}
