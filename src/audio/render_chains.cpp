// The processing chains' steps of the render callback.
#include "audio/render.h"

namespace app_lib::audio {

void ProgramRenderer::run_master_chain(float* device, std::size_t frames) noexcept {
  links_.chains.master->process(std::span<float>(device, frames * channels_));
}

}  // namespace app_lib::audio
