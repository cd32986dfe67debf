/*
 * Adapts the engine database to the SettingsStore interface that the MIDI engine saves through.
 * Reads pass straight on, while writes are confirmed by a read.
 */
#include "midi/db_settings.h"

#include "db/velko_db.h"

namespace app_lib::midi {

namespace {

class DbSettings : public SettingsStore {
 public:
  explicit DbSettings(std::shared_ptr<db::VelkoDb> db) : db_(std::move(db)) {}
  std::optional<std::string> get_setting(std::string_view key) override { return db_->get_setting(key); }
  std::expected<void, std::string> set_setting(std::string_view key, std::string_view value) override {
    // Reading the value back decides; the write's own failure gives the reason.
    auto written = db_->set_setting(key, value);
    // An absent value never equals the one written. A write that reported failure still succeeds
    // here if the database holds that very value.
    if (db_->get_setting(key) != value)
      return std::unexpected(written ? std::string("the database did not store the value") : written.error());
    return {};
  }

 private:
  std::shared_ptr<db::VelkoDb> db_;
};

}  // namespace

// A null database gives a null store, not one that would fail on use.
std::shared_ptr<SettingsStore> make_settings_store(std::shared_ptr<db::VelkoDb> db) {
  if (!db) return nullptr;
  return std::make_shared<DbSettings>(std::move(db));
}

}  // namespace app_lib::midi
