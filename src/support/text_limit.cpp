/*
 * Keeps the first over-long text only: once error_ is set later fields are skipped; exactly
 * max_bytes_ bytes still passes.
 */
#include "support/text_limit.h"

#include <algorithm>

#include <fmt/format.h>

namespace app_lib::support {

void TextLimit::look(std::string_view key, const std::string& text) {
  if (error_ || text.size() <= max_bytes_) return;
  if (std::find(exempt_.begin(), exempt_.end(), key) != exempt_.end()) return;
  error_ = fmt::format("field `{}` is longer than {} bytes", key, max_bytes_);
}

}  // namespace app_lib::support
