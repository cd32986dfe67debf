/*
 * Keeps the compliance log going block by block and tidies the folder it lives in. configure()
 * stores the settings and opens a segment, write() then takes each block through the free-space
 * guard, the layout check, the writer and the roll, and close() ends the last segment.
 * finish_segment() and open_segment() are used as a pair, in that order, because opening replaces
 * writer_. An empty writer_ with config_ still set means that the last open failed. The folder
 * functions recognise files by name alone, so the name built in open_segment() must keep matching
 * the checks in file_names.cpp.
 */
#include "broadcast/recorder/compliance.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "broadcast/recorder/file_names.h"
#include "support/log.h"
#include "support/regular_file.h"
#include "support/utf8.h"

namespace app_lib::broadcast::recorder {
namespace {

namespace fs = std::filesystem;
constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint64_t kUnmeasured = 53687091200ull;  // 50 GiB
constexpr auto kPurgeEvery = std::chrono::seconds(300);

// File names on Linux may hold arbitrary bytes, so paths pass through here before they reach the
// log or the status.
std::string shown(const fs::path& p) {
  return support::utf8_lossy(p.native());
}

// Folders compared component by component: a trailing separator makes no difference.
fs::path comparable(const std::string& folder) {
  auto p = fs::path(folder).lexically_normal();
  // "/rec/log/" normalises to a path with an empty last component, and its parent is "/rec/log".
  // The root has no file name either and is left alone. The comparison is of text only, so a
  // symbolic link and its target count as different folders.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Lowest byte first, as WAV headers need: 1036 (0x40C) is stored as 0C 04 00 00.
void put_le32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A canonical 44-byte header (ours) gets the sizes of the data the file holds.
void patch_wav_sizes(const fs::path& path) {
  auto f = support::open_regular_stream(path.string(), support::FileMode::Update);
  if (!f) return;
  unsigned char h[44];
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size >= 44 && std::fread(h, 1, 44, *f) == 44 && std::memcmp(h, "RIFF", 4) == 0 &&
      std::memcmp(h + 8, "WAVE", 4) == 0 && std::memcmp(h + 36, "data", 4) == 0) {
    const std::uint16_t align = static_cast<std::uint16_t>(h[32] | (h[33] << 8));
    std::uint64_t data = size - 44;
    // Only whole sample frames are counted: a file of 1047 bytes with an align of 4 holds 1003
    // data bytes, of which 1000 are declared, and the RIFF size becomes 1036. The odd bytes stay
    // in the file.
    if (align > 0) data -= data % align;
    // The RIFF size is 36 more than the data size and must also fit in 32 bits.
    data = std::min<std::uint64_t>(data, 0xFFFFFFFFull - 36);
    put_le32(h + 4, static_cast<std::uint32_t>(36 + data));
    put_le32(h + 40, static_cast<std::uint32_t>(data));
    // C requires a reposition between reading and writing on the same update stream, so the seek
    // is needed for more than the offset.
    if (std::fseek(*f, 0, SEEK_SET) == 0) std::fwrite(h, 1, 44, *f);
  }
  std::fclose(*f);
}

}  // namespace

std::uint64_t get_disk_free_bytes(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return kUnmeasured;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

void purge_compliance_files(const fs::path& folder, std::uint32_t retention_days, std::uint64_t min_free_bytes,
                            const RecorderEnvironment& env) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = env.wall();
  // A retention of 0 counts as one day, so a zero setting can't expire the whole log at once.
  const auto max_age = std::chrono::hours(24) * std::max<std::uint32_t>(retention_days, 1);
  struct Candidate {
    fs::path path;
    std::chrono::system_clock::time_point modified;
  };
  std::vector<Candidate> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code e;
    if (!entry.is_regular_file(e) || e) continue;
    // A name ending in ".part" fails this check, so a segment still being written is never a
    // candidate.
    if (!is_compliance_segment_name(entry.path().filename().native())) continue;
    const auto written = entry.last_write_time(e);
    // A file whose time can't be read is treated as written just now: it doesn't expire, and it
    // sorts among the last to go.
    const auto modified = e ? now : std::chrono::file_clock::to_sys(written);
    if (now - modified > max_age) {
      support::log_info(kLog, "[recorder] Purging expired compliance log: {}", shown(entry.path()));
      fs::remove(entry.path(), e);
    } else {
      candidates.push_back({entry.path(), std::chrono::time_point_cast<std::chrono::system_clock::duration>(modified)});
    }
  }
  // Expired files are gone by now whatever the free space; only the deletion of younger ones
  // depends on it.
  if (env.disk_free(folder) >= min_free_bytes) return;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
  for (const auto& c : candidates) {
    // Measured again before each deletion, so no more files go than the space needs. A file that
    // can't be removed is passed over and the next oldest is tried.
    if (env.disk_free(folder) >= min_free_bytes) break;
    support::log_warn(kLog, "[recorder] Disk space safety guard: purging oldest log {}", shown(c.path));
    std::error_code e;
    fs::remove(c.path, e);
  }
}

std::size_t finish_abandoned_segments(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  // The names are collected first because renaming entries during a directory scan may or may not
  // show them to the iterator again.
  std::vector<fs::path> parts;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e;
    if (it->is_regular_file(e) && !e && is_compliance_part_name(it->path().filename().native()))
      parts.push_back(it->path());
  }
  std::size_t finished = 0;
  for (const auto& part : parts) {
    auto target = part;
    target.replace_extension();  // drops ".part"
    // The header is corrected while the file still has its ".part" name, so the final name appears
    // only after that attempt.
    if (target.extension() == ".wav") patch_wav_sizes(part);
    if (auto moved = rename_no_replace(part, target)) {
      support::log_info(kLog, "[recorder] Finished compliance segment left by an abrupt end: {}", shown(*moved));
      ++finished;
    }
  }
  return finished;
}

// Both references are kept, so cells and env must outlive the logger. Dating the last purge an
// hour back makes the first timed roll purge.
ComplianceLogger::ComplianceLogger(RecorderCells& cells, const RecorderEnvironment& env)
    : cells_(cells), env_(env), last_purge_(env.steady() - std::chrono::hours(1)) {}

void ComplianceLogger::finish_segment() {
  if (!writer_) return;
  // Computed before writer_ is moved away. The sample count covers all channels: 96000 values at
  // 48000 Hz stereo are 1000000 microseconds.
  const std::uint64_t micros = writer_->samples_written() * 1'000'000ull /
                               std::max<std::uint64_t>(std::uint64_t{writer_->sample_rate()} * writer_->channels(), 1);
  failures_.end();
  if (auto done = StreamFileWriter::finalize(std::move(writer_)); !done)
    support::log_warn(kLog, "[recorder] Compliance segment not kept: {}", done.error());
  cells_.compliance_segment_samples.store(0);
  cells_.compliance_closed_micros.fetch_add(micros);
}

bool ComplianceLogger::open_segment(const char* failure) {
  // Only ever called once a configuration was set; without one there is nothing to open.
  if (!config_) return false;
  const auto& c = *config_;
  auto format = parse_recording_format(c.format);
  if (!format) {
    if (failure) support::log_error(kLog, "{}: {}", failure, format.error());
    open_error_ = format.error();
    return false;
  }
  const fs::path folder(c.folder);
  // Done once per folder and not at every roll. It must come before create(), since the scan would
  // also match a ".part" of our own.
  if (comparable(c.folder) != tidied_folder_) {
    // Segments an abrupt end left behind get their final names before ours opens.
    finish_abandoned_segments(folder);
    tidied_folder_ = comparable(c.folder);
  }
  const auto name =
      fmt::format("compliance_{}.{}", local_stamp(env_.wall(), "%Y-%m-%d_%H-%M-%S"), format_extension(*format));
  auto w = StreamFileWriter::create(folder / name, *format, rate_, channels_, c.bitrate_kbps);
  if (!w) {
    if (failure) support::log_error(kLog, "{}: {}", failure, w.error());
    open_error_ = w.error();
    return false;
  }
  writer_ = std::move(*w);
  cells_.compliance_path.set(shown(writer_->final_path()));
  cells_.compliance_segment_samples.store(0);
  cells_.compliance_values_per_sec.store(rate_ * channels_);
  segment_start_ = env_.steady();
  return true;
}

void ComplianceLogger::configure(const ComplianceLoggerConfig& config) {
  if (!config.enabled) {
    finish_segment();
    cells_.compliance_active.store(false);
    cells_.compliance_path.set(std::nullopt);
    config_.reset();
    cells_.recompute_active();
    support::log_info(kLog, "[recorder] Stopped 24/7 compliance logger");
    return;
  }
  // Compared before config_ is overwritten. A change to retention, segment length or minimum free
  // space alone keeps the open segment and applies from the next block. A missing writer_ counts
  // as fresh, so repeating the same configuration tries the open again.
  const bool fresh = !config_ || comparable(config_->folder) != comparable(config.folder) ||
                     config_->format != config.format || config_->bitrate_kbps != config.bitrate_kbps || !writer_;
  config_ = config;
  if (!fresh) return;
  finish_segment();
  if (!open_segment("[recorder] Failed to start compliance segment")) return;
  // From a stopped logger, this is raised only after a segment has opened, and write() ignores
  // blocks until then.
  cells_.compliance_active.store(true);
  cells_.recompute_active();
  support::log_info(kLog, "[recorder] Started 24/7 compliance logger at {}", shown(writer_->final_path()));
}

void ComplianceLogger::write(const support::Frame& block) {
  if (!config_ || !cells_.compliance_active.load()) return;
  const auto& c = *config_;
  const fs::path folder(c.folder);
  if (!writer_) {
    // A roll that could not open its segment: tried again once a second.
    const auto now = env_.steady();
    if (now - last_open_try_ >= std::chrono::seconds(1)) {
      last_open_try_ = now;
      open_segment(nullptr);
    }
    if (!writer_) {
      failures_.failed(fmt::format("the next segment could not be opened: {}", open_error_));
      return;
    }
  }
  const std::uint64_t min_free = c.min_disk_free_mb * 1048576ull;
  // A purge gets one chance to make room before the block is withheld. Withholding returns ahead
  // of the roll check, so an overdue segment rolls only with the first block that gets through.
  if (env_.disk_free(folder) < min_free) {
    purge_compliance_files(folder, c.retention_days, min_free, env_);
    if (env_.disk_free(folder) < min_free) {
      // Withheld until space returns.
      failures_.failed(fmt::format("less than the minimum of {} MB is free", c.min_disk_free_mb));
      return;
    }
  }
  // A block at another rate or width than the segment's begins a new segment.
  if (block.sample_rate != writer_->sample_rate() || block.channels != writer_->channels()) {
    // Set before open_segment(), which creates the writer from rate_ and channels_. The block that
    // brought the change becomes the first of the new segment.
    set_layout(block.sample_rate, block.channels);
    finish_segment();
    cells_.compliance_segments.fetch_add(1);
    if (!open_segment("[recorder] Failed rolling compliance segment")) return;
  }
  if (auto r = writer_->write_samples(block.samples); r) {
    cells_.compliance_segment_samples.fetch_add(block.samples.size());
    cells_.compliance_bytes.fetch_add(2 * block.samples.size());
    failures_.succeeded();
  } else {
    failures_.failed(r.error());
  }
  const auto now = env_.steady();
  const auto length = std::chrono::minutes(std::max<std::uint32_t>(c.segment_mins, 1));
  // Checked after the write, so the block that crosses the limit belongs to the old segment.
  // Seconds are truncated: with a length of one minute, 59.9 s counts as 59 and the segment goes
  // on.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - segment_start_) < length) return;
  finish_segment();
  cells_.compliance_segments.fetch_add(1);
  // Short segments don't scan the folder at every roll. The purge runs after the finish and before
  // the next open, so space it frees is there for the new segment.
  if (now - last_purge_ > kPurgeEvery) {
    purge_compliance_files(folder, c.retention_days, min_free, env_);
    last_purge_ = now;
  }
  // Makes a failed open below wait a full second before write() tries again.
  last_open_try_ = now;
  open_segment("[recorder] Failed rolling compliance segment");
}

void ComplianceLogger::close() {
  finish_segment();
  // Needed when the last open failed: without a writer, finish_segment() returns before it ends
  // the failures.
  failures_.end();
}

}  // namespace app_lib::broadcast::recorder
