/*
 * Unpacks an update archive next to the running install and moves the install's link over to it.
 * install_update reads the archive twice, first through check_entries, which writes nothing, then
 * through unpack, which fills a hidden staging folder. That folder is renamed to its final name,
 * and only then is the link replaced, so a failure before the last step leaves the link on the old
 * version. The old version's folder is not removed. running_install_layout supplies the link and
 * the program path that install_update works from.
 */
#include "shell/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "support/environment.h"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::string damaged(archive* a) {
  const char* why = archive_error_string(a);
  return fmt::format("the update archive is damaged: {}", why ? why : "unreadable");
}

// Only gzip and tar are enabled, so another format fails as damaged. The reader does not copy the
// bytes, so they must outlive it. It reads forward only, which is why the check and the unpack
// each open their own.
std::expected<ReadArchive, std::string> open_archive(std::span<const std::uint8_t> bytes) {
  ReadArchive a(archive_read_new(), &archive_read_free);
  if (!a) return std::unexpected(std::string("the archive library could not start"));
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(damaged(a.get()));
  return a;
}

// A relative path that stays inside the folder it is unpacked into.
bool stays_inside(const fs::path& p) {
  if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// Reads every entry without writing: a damaged or hostile archive is refused whole.
std::expected<void, std::string> check_entries(std::span<const std::uint8_t> bytes) {
  auto opened = open_archive(bytes);
  if (!opened) return std::unexpected(opened.error());
  ReadArchive& a = *opened;
  archive_entry* entry = nullptr;
  int entries = 0;
  for (;;) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Stricter than the library asks: a mere warning is also not ARCHIVE_OK and refuses the
    // archive.
    if (r != ARCHIVE_OK) return std::unexpected(damaged(a.get()));
    ++entries;
    const char* name = archive_entry_pathname(entry);
    if (!name || !stays_inside(name))
      return std::unexpected(fmt::format("the update archive holds a path outside its folder: {}", name ? name : ""));
    // unpack rewrites an entry's own path but not the name a hard link points to, which would then
    // be looked up outside the staging folder.
    if (archive_entry_hardlink(entry))
      return std::unexpected(fmt::format("the update archive holds a hard link: {}", name));
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        // A link's target counts from the folder that holds the link. For bin/app pointing to
        // ../lib/app the result is lib/app, which is accepted; for app pointing to ../lib it is
        // ../lib, which is refused. Normalising first is needed, since the unreduced
        // bin/../lib/app contains ".." and would be refused as well.
        fs::path resolved = fs::path(name).parent_path() / (target ? target : "");
        if (!target || !stays_inside(fs::path(target).is_absolute() ? fs::path(target) : resolved.lexically_normal()))
          return std::unexpected(fmt::format("the update archive holds a link out of its folder: {}", name));
        break;
      }
      default:
        return std::unexpected(fmt::format("the update archive holds a special file: {}", name));
    }
    // Reading the data through to its end finds a truncated archive here, not halfway
    // through the unpack.
    const void* block;
    size_t size;
    la_int64_t offset;
    while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
    }
    if (r != ARCHIVE_EOF) return std::unexpected(damaged(a.get()));
  }
  if (entries == 0) return std::unexpected(std::string("the update archive is empty"));
  return {};
}

// Expects an archive that check_entries has passed: the names are used here without a null check,
// and joining an absolute name would discard `into`. On an error the files written so far stay
// behind for the caller's Staging to remove.
std::expected<void, std::string> unpack(std::span<const std::uint8_t> bytes, const fs::path& into) {
  auto opened = open_archive(bytes);
  if (!opened) return std::unexpected(opened.error());
  ReadArchive& a = *opened;
  WriteArchive out(archive_write_disk_new(), &archive_write_free);
  // Entries are written at absolute paths below `into` (the names were checked before),
  // so the library's own refusal of absolute names cannot be asked for here.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(damaged(a.get()));
    const std::string target = (into / archive_entry_pathname(entry)).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected(fmt::format("unpacking the update failed: {}", archive_error_string(out.get())));
    const void* block;
    size_t size;
    la_int64_t offset;
    while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
        return std::unexpected(fmt::format("unpacking the update failed: {}", archive_error_string(out.get())));
    if (r != ARCHIVE_EOF) return std::unexpected(damaged(a.get()));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected(fmt::format("unpacking the update failed: {}", archive_error_string(out.get())));
  }
  // The library sets the final times and permissions of folders only on closing, so an error can
  // still appear here and must fail the unpack.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("unpacking the update failed: {}", archive_error_string(out.get())));
  return {};
}

// Flushes the folder's own list of names to disk, so that a rename in it survives a power loss. It
// is a best effort: a failure is not reported and does not stop the install.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes what a failed install left; the current install is never touched.
struct Staging {
  fs::path path;
  ~Staging() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

// For /opt/velko/velko-0.21.1/velko-desktop the default link is /opt/velko/current, and the
// program is velko-desktop once the link's target is taken off the front. The default fits a
// program lying directly in its version folder; a deeper one needs the environment variable. When
// the link leads to a different version than the running one, the relative path starts with ".."
// and there is no layout.
std::optional<InstallLayout> running_install_layout() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  fs::path link;
  if (const char* named = support::environment_value("VELKO_INSTALL_LINK"); named && *named)
    link = named;
  else
    link = exe.parent_path().parent_path() / "current";
  if (!fs::is_symlink(link, ec)) return std::nullopt;
  const fs::path current = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  const fs::path program = exe.lexically_relative(current);
  if (program.empty() || !stays_inside(program)) return std::nullopt;
  return InstallLayout{link, program};
}

std::expected<fs::path, std::string> install_update(const InstallLayout& layout, std::string_view version,
                                                    std::span<const std::uint8_t> archive) {
  const fs::path name = fmt::format("velko-{}", version);
  // The version becomes part of a folder name, so it must not add a level: "1/2" would give
  // velko-1/2, whose parent path is not empty.
  if (!stays_inside(name) || name.has_parent_path())
    return std::unexpected(fmt::format("\"{}\" is not a version this studio can install", version));
  std::error_code ec;
  if (!fs::is_symlink(layout.link, ec))
    return std::unexpected(fmt::format("{} is not the link of an installed studio", layout.link.string()));
  const fs::path root = layout.link.parent_path();
  const fs::path current = fs::canonical(layout.link, ec);
  const fs::path folder = root / name;
  // The folder of this version is deleted further down, so it must not be the one in use. If the
  // link is broken, canonical sets ec and the comparison is skipped, which lets an update replace
  // a dangling link.
  if (!ec && current == fs::weakly_canonical(folder, ec))
    return std::unexpected(fmt::format("velko {} is the version running now", version));

  if (auto checked = check_entries(archive); !checked) return std::unexpected(checked.error());

  // Lies in the same root as the final folder because a rename does not work across file systems.
  // The process id keeps two running installers apart.
  Staging staging{root / fmt::format(".{}.partial-{}", name.string(), ::getpid())};
  // create_directory returns false for a folder that already exists, so a leftover with the same
  // process id has to go first.
  fs::remove_all(staging.path, ec);
  if (!fs::create_directory(staging.path, ec))
    return std::unexpected(fmt::format("cannot make {}: {}", staging.path.string(), ec.message()));
  if (auto unpacked = unpack(archive, staging.path); !unpacked) return std::unexpected(unpacked.error());
  // Tested before the older folder of this version is removed and before the link moves, so an
  // archive for another layout changes neither.
  if (!fs::is_regular_file(staging.path / layout.program, ec))
    return std::unexpected(fmt::format("the update archive does not hold {}", layout.program.string()));

  // A folder of this version left by an earlier install that never switched goes first.
  fs::remove_all(folder, ec);
  fs::rename(staging.path, folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot move the update into {}: {}", folder.string(), ec.message()));
  // The folder now has its final name and is no longer staging; an empty path tells the destructor
  // to leave things alone.
  staging.path.clear();
  sync_folder(folder);

  // A symbolic link cannot be created over an existing one, so the new link is made under a
  // temporary name and renamed over the old. The rename replaces it in one step, and a start never
  // finds the link missing.
  const fs::path next_link = root / fmt::format(".{}.link-{}", layout.link.filename().string(), ::getpid());
  fs::remove(next_link, ec);
  // The target is the bare folder name, not a full path, so the link still works after the whole
  // root is moved.
  fs::create_directory_symlink(name, next_link, ec);
  if (!ec) fs::rename(next_link, layout.link, ec);
  if (ec) {
    // A separate code keeps the clean-up from overwriting ec, which the message below still needs.
    // Deleting the new folder is possible because the link was not switched to it.
    std::error_code ignored;
    fs::remove(next_link, ignored);
    fs::remove_all(folder, ignored);
    return std::unexpected(fmt::format("cannot switch {} to the update: {}", layout.link.string(), ec.message()));
  }
  sync_folder(root);
  return folder;
}

}  // namespace app_lib::shell
