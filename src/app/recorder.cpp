#include "app/recorder.h"

#include <mutex>

#include "app/program_tags.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// 128 blocks absorb file-system stalls; beyond that blocks are dropped, never waited for.
constexpr std::size_t kBlockSlots = 128;

}  // namespace

Recorder::Recorder(ProgramTaps& taps, std::function<std::uint32_t()> sample_rate) : input_(taps.recorder_input) {
  auto frames = std::make_shared<support::FrameChannel>(kBlockSlots, 2 * audio::ProgramRenderer::kMaxBlockFrames);
  {
    std::lock_guard lock(input_->mutex);
    input_->frames = frames;
  }
  broadcast::recorder::RecorderLinks links;
  links.frames = std::move(frames);
  // The render callback's own flag, kept alive with its input.
  links.active = std::shared_ptr<std::atomic<bool>>(input_, &input_->active);
  links.sample_rate = std::move(sample_rate);
  links.tag = [](const std::filesystem::path& path, const broadcast::recorder::ProgramRecordSession& session) {
    if (auto tagged = tag_program_file(path, session); !tagged)
      support::log_warn(kLog, "[recorder] Failed to tag program recording {}: {}", path.string(), tagged.error());
  };
  master_ = std::make_unique<broadcast::recorder::MasterRecorder>(std::move(links));
}

Recorder::~Recorder() {
  master_.reset();  // finishes the files being written
  input_->active.store(false, std::memory_order_release);
  std::lock_guard lock(input_->mutex);
  input_->frames.reset();
}

}  // namespace app_lib::app
