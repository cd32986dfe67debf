/*
 * Registers an SQLite VFS that wraps the "unix" one and keeps the process alive when a mapped
 * index page cannot be backed. Opening a main database or -wal file attaches the GuardedFileState
 * shared under the database's name. x_shm_map enters each mapping in a fixed table, which the
 * SIGBUS handler searches by address to find the owner to mark lost. The write and truncate
 * wrappers then read that mark through the file's state. Most other file calls go straight to the
 * wrapped file.
 */
#include "db/guarded_vfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <vector>

#include "support/system_error_text.h"
#include "support/log.h"

namespace app_lib::db {

std::optional<FileIdentity> GuardedFileState::wal_opened() const {
  std::lock_guard lock(mutex_);
  return wal_;
}

// A later open overwrites the earlier identity, so the -wal opened last is the one compared.
void GuardedFileState::note_wal(FileIdentity id) {
  std::lock_guard lock(mutex_);
  wal_ = id;
}

namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kVfsName = "velko-guarded";

// ---- The regions of mapped write-ahead indexes, as the signal handler sees them ----

// One mapped region. A slot is claimed, filled, then published by its start; the
// handler reads only published slots. Regions that several connections of this process
// share (SQLite maps one -shm once per process) are counted, not repeated.
struct Region {
  std::atomic<bool> claimed{false};
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> size{0};
  std::atomic<GuardedFileState*> owner{nullptr};
  std::atomic<int> users{0};
};

// 32 KiB regions: 1024 cover indexes of 4 million frames across every open database.
constexpr std::size_t kRegions = 1024;
std::array<Region, kRegions> g_regions;
std::mutex g_regions_mutex;  // registration only; never taken by the handler
// Filled in by sigaction() when our handler is installed; pass_on_bus reads it.
struct sigaction g_previous_bus {};

// MAP_FIXED replaces the pages at the same address, so pointers SQLite already holds stay usable.
// The old contents are gone and the new pages read as zero.
void* private_memory_over(void* at, std::size_t size) {
  return ::mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

// Returns false only when the address is new and no slot is free. A known address just gains a
// user and keeps the size and owner of its first registration.
bool note_region(void* at, std::size_t size, GuardedFileState* owner) {
  std::lock_guard lock(g_regions_mutex);
  auto start = reinterpret_cast<std::uintptr_t>(at);
  for (auto& r : g_regions)
    if (r.start.load(std::memory_order_acquire) == start) {
      r.users.fetch_add(1);
      return true;
    }
  for (auto& r : g_regions) {
    if (r.claimed.load()) continue;
    r.claimed.store(true);
    r.size.store(size);
    r.owner.store(owner);
    r.users.store(1);
    // Stored last with release order: a handler that sees this start through its acquire load also
    // sees the size and owner written above.
    r.start.store(start, std::memory_order_release);
    return true;
  }
  return false;
}

void forget_region(void* at) {
  std::lock_guard lock(g_regions_mutex);
  auto start = reinterpret_cast<std::uintptr_t>(at);
  for (auto& r : g_regions) {
    if (r.start.load(std::memory_order_acquire) != start) continue;
    // fetch_sub answers the count before the subtraction: with 2 users it gives 2 and the slot
    // stays; with 1 it gives 1 and the slot is freed.
    if (r.users.fetch_sub(1) > 1) return;
    // Cleared first, so the handler stops matching the slot before its owner and size are emptied.
    r.start.store(0, std::memory_order_release);
    r.owner.store(nullptr);
    r.size.store(0);
    r.claimed.store(false);
    return;
  }
}

void pass_on_bus(int sig, siginfo_t* info, void* context) {
  // The flag tells which member of the handler union is in use, and so how many arguments the
  // handler takes.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction) {
      g_previous_bus.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
    return;
  }
  // The default action: the faulting instruction runs again and ends the process.
  ::signal(SIGBUS, SIG_DFL);
}

// Async-signal-safe: atomics and mmap only.
void on_bus(int sig, siginfo_t* info, void* context) {
  // The signal can interrupt code that is about to read errno, and mmap may change it, so it is
  // put back before leaving.
  const int saved_errno = errno;
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  GuardedFileState* owner = nullptr;
  for (auto& r : g_regions) {
    std::uintptr_t start = r.start.load(std::memory_order_acquire);
    // The lower bound is tested first because the unsigned subtraction would wrap. With start
    // 0x10000 and size 0x8000, address 0x17fff is inside (0x7fff) and 0x18000 is not.
    if (start != 0 && addr >= start && addr - start < r.size.load()) {
      owner = r.owner.load();
      break;
    }
  }
  bool swapped = owner != nullptr;
  if (owner) {
    // All regions of the owner are swapped, not just the one hit, so the index is never part
    // shared and part private. If one swap fails the others are still tried, and the signal is
    // passed on below.
    for (auto& r : g_regions) {
      std::uintptr_t start = r.start.load(std::memory_order_acquire);
      if (start == 0 || r.owner.load() != owner) continue;
      // The address is kept as an integer so that the handler reads it with one atomic load.
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      if (private_memory_over(reinterpret_cast<void*>(start), r.size.load()) == MAP_FAILED) swapped = false;
    }
    owner->mark_lost();
  }
  errno = saved_errno;
  // After a full swap the handler simply returns: the faulting instruction runs again and now
  // finds private memory.
  if (!swapped) pass_on_bus(sig, info, context);
}

// A failure here is only logged; the VFS stays registered and works without the guard.
void install_bus_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &g_previous_bus) != 0)
    support::log_warn(kLog, "[db] No guard for the write-ahead index: {}", support::system_error_text(errno));
}

// ---- The states by database name ----

std::mutex g_states_mutex;
// Callers must hold g_states_mutex. The map is never destroyed, so it can still be used while
// static objects are torn down at exit. Its weak pointers do not keep a state alive; the open
// files and other holders do.
std::map<std::string, std::weak_ptr<GuardedFileState>, std::less<>>& states() {
  static auto* map = new std::map<std::string, std::weak_ptr<GuardedFileState>, std::less<>>();
  return *map;
}

// ---- The file layer ----

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs{};

// base must stay the first member, because SQLite passes its address and guarded() casts it back.
// SQLite supplies raw memory and runs no constructor or destructor, so the owned members are plain
// pointers that x_open sets and x_close deletes.
struct GuardedFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::shared_ptr<GuardedFileState>* state;  // the database's, for its main file and its -wal
  std::vector<void*>* regions;               // mapped by this handle (main file only)
};

// The wrapper's size rounded up to the strictest alignment, where the real file object begins.
// With an alignment of 16, a size of 32 stays 32 and a size of 40 becomes 48.
constexpr std::size_t kRealOffset =
    (sizeof(GuardedFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

GuardedFile* guarded(sqlite3_file* f) {
  return reinterpret_cast<GuardedFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return guarded(f)->real;
}
// False for files without a state, such as rollback journals and temporary files, which are
// therefore never refused.
bool lost(sqlite3_file* f) {
  auto* g = guarded(f);
  return g->state && (*g->state)->index_lost();
}

int x_close(sqlite3_file* f) {
  auto* g = guarded(f);
  int rc = g->real->pMethods->xClose(g->real);
  if (g->regions) {
    for (void* at : *g->regions) forget_region(at);
    delete g->regions;
  }
  delete g->state;
  g->regions = nullptr;
  g->state = nullptr;
  return rc;
}
int x_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int x_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (lost(f)) return SQLITE_IOERR_WRITE;
  return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (lost(f)) return SQLITE_IOERR_TRUNCATE;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  auto* g = guarded(f);
  // Methods older than version 2 have no shared memory entries to call.
  if (g->real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  int rc = g->real->pMethods->xShmMap(g->real, region, size, extend, out);
  void* at = const_cast<void*>(*out);
  // SQLite may answer OK with a null pointer when the region does not exist and extend is 0.
  // SQLITE_READONLY still comes with a usable mapping, so that one is registered too.
  if (!at || !g->state || (rc != SQLITE_OK && rc != SQLITE_READONLY)) return rc;
  // Once the index is lost, no region of it is shared with the file again.
  if (lost(f) && private_memory_over(at, static_cast<std::size_t>(size)) == MAP_FAILED) return SQLITE_IOERR_SHMMAP;
  if (!g->regions) g->regions = new std::vector<void*>();
  // When the table is full the mapping is still handed to SQLite. It is not added to regions, so
  // the forget loops release only what was counted.
  if (!note_region(at, static_cast<std::size_t>(size), g->state->get())) {
    support::log_warn(kLog, "[db] Too many mapped index regions to guard; this one is not guarded");
    return rc;
  }
  g->regions->push_back(at);
  return rc;
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  auto* g = guarded(f);
  if (g->regions) {
    // Must come before the real unmap: once the addresses are free something else may be mapped
    // there, and a swap by the handler would overwrite it.
    for (void* at : *g->regions) forget_region(at);
    g->regions->clear();
  }
  // A lost index is not the file's: the file is left as it is.
  return g->real->pMethods->xShmUnmap(g->real, lost(f) ? 0 : delete_flag);
}
// A null page with SQLITE_OK tells SQLite to read through xRead instead.
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  if (real(f)->pMethods->iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  if (real(f)->pMethods->iVersion < 3) return SQLITE_OK;
  return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

// Announces version 3 whatever the wrapped file supports, which is why the shared memory map and
// fetch wrappers test the real version themselves. The initializers are positional and must follow
// the order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    x_fetch,
    x_unfetch,
};

// Gives a -wal the same key as its database: "/d/a.db-wal" opened as a WAL becomes "/d/a.db".
// Without the WAL flag the name is kept whole, even if it ends in "-wal".
std::string database_of(std::string_view name, int flags) {
  constexpr std::string_view kWal = "-wal";
  if ((flags & SQLITE_OPEN_WAL) && name.ends_with(kWal)) name.remove_suffix(kWal.size());
  return std::string(name);
}

int x_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* g = guarded(f);
  // The real file lives in the same SQLite allocation, right behind the wrapper; guarded_vfs()
  // sizes szOsFile for both.
  g->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
  g->state = nullptr;
  g->regions = nullptr;
  int rc = g_real->xOpen(g_real, name, g->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // SQLite closes a file whose methods are set, even after a failed open.
    g->base.pMethods = g->real->pMethods ? &kMethods : nullptr;
    return rc;
  }
  g->base.pMethods = &kMethods;
  if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL))) {
    auto state = guarded_state(database_of(name, flags));
    if (flags & SQLITE_OPEN_WAL) {
      struct stat st {};
      // If stat fails, the identity noted earlier, if there is one, stays in place.
      if (::stat(name, &st) == 0) state->note_wal({st.st_dev, st.st_ino});
    }
    g->state = new std::shared_ptr<GuardedFileState>(std::move(state));
  }
  return SQLITE_OK;
}

}  // namespace

const char* guarded_vfs() {
  // Runs once, even with several threads calling, and its result is kept: a null answer is not
  // tried again.
  static const char* name = []() -> const char* {
    g_real = sqlite3_vfs_find("unix");
    if (!g_real) return nullptr;
    // The copy keeps the unix entries for everything except opening, so deleting files or checking
    // access needs no wrapper.
    g_vfs = *g_real;
    g_vfs.zName = kVfsName;
    g_vfs.szOsFile = static_cast<int>(kRealOffset) + g_real->szOsFile;
    g_vfs.xOpen = x_open;
    g_vfs.pNext = nullptr;
    // The 0 leaves the default VFS as it is; connections must ask for this one by name.
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) return nullptr;
    install_bus_handler();
    return kVfsName;
  }();
  return name;
}

std::shared_ptr<GuardedFileState> guarded_state(const std::string& db_name) {
  std::lock_guard lock(g_states_mutex);
  auto& map = states();
  auto it = map.find(db_name);
  if (it != map.end())
    if (auto held = it->second.lock()) return held;
  // Drops the entries of closed databases, so the map does not grow with every name ever opened.
  std::erase_if(map, [](const auto& entry) { return entry.second.expired(); });
  auto state = std::make_shared<GuardedFileState>();
  map[db_name] = state;
  return state;
}

}  // namespace app_lib::db
