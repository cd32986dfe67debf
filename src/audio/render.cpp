#include "audio/render.h"

#include <algorithm>
#include <chrono>
#include <span>

namespace app_lib::audio {
namespace {
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

ProgramRenderer::ProgramRenderer(std::uint32_t rate, std::uint16_t channels, RenderLinks links)
    : graph_(rate, channels), rate_(rate), channels_(std::max<std::uint16_t>(channels, 1)), links_(std::move(links)) {
  for (auto* v : {&deck_a_block_, &deck_b_block_, &input_sum_, &pad_block_}) v->reserve(2 * kReservedFrames);
}

void ProgramRenderer::resize_scratch(std::size_t n) {
  for (auto* v : {&deck_a_block_, &deck_b_block_, &input_sum_, &pad_block_}) v->resize(n);
}

void ProgramRenderer::render(float* device, std::size_t samples) {
  const auto start = std::chrono::steady_clock::now();

  {
    std::unique_lock lock(links_.graph->mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      const GraphControl& c = links_.graph->value;
      graph_.set_targets(clamp(c.master_gain, 0.0f, 1.5f), clamp(c.deck_a_gain, 0.0f, 1.5f),
                         clamp(c.deck_b_gain, 0.0f, 1.5f));
      graph_.set_crossfader(clamp(c.crossfader, 0.0f, 1.0f), c.crossfader_curve != 0);
    }
  }

  const std::size_t frames = samples / channels_;
  resize_scratch(2 * frames);
  links_.deck_a->read_block(deck_a_block_.data(), frames);
  links_.deck_b->read_block(deck_b_block_.data(), frames);
  std::fill(input_sum_.begin(), input_sum_.end(), 0.0f);
  std::fill(pad_block_.begin(), pad_block_.end(), 0.0f);

  graph_.process(deck_a_block_, deck_b_block_, input_sum_, pad_block_, std::span<float>(device, samples));

  if (links_.monitor_muted->load(std::memory_order_relaxed)) std::fill(device, device + samples, 0.0f);

  {
    std::lock_guard lock(links_.meters->mutex);
    std::copy(graph_.levels().begin(), graph_.levels().end(), links_.meters->value.values.begin());
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0));
  const std::uint64_t budget = static_cast<std::uint64_t>(frames) * 1'000'000 / rate_;
  links_.last_callback_time_us->store(us, std::memory_order_relaxed);
  if (us > budget) links_.overrun_count->fetch_add(1, std::memory_order_relaxed);
  std::uint64_t prev = links_.max_callback_time_us->load(std::memory_order_relaxed);
  while (us > prev && !links_.max_callback_time_us->compare_exchange_weak(prev, us, std::memory_order_relaxed)) {
  }
}

}  // namespace app_lib::audio
