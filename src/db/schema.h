// The SQL texts that build and migrate the engine database: the schema batch
// of all fourteen tables and their indexes, and the numbered migration steps
// from older user versions to the current one.
// Thread contract: constants.
#pragma once

#include <string_view>

namespace app_lib::db::schema {

// Columns that files from earlier releases may lack whatever version they carry
// (a version-1 file migrated by an earlier release reached version 4 without the
// schedule companions). Run at every open after the batch; on a file that has a
// column its addition fails with a duplicate-column error, the one error ignored.
inline constexpr std::string_view kLateColumns[] = {
    "ALTER TABLE schedule_blocks ADD COLUMN program_id TEXT;",
    "ALTER TABLE station_programs ADD COLUMN auto_record INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE schedule_blocks ADD COLUMN recurring_json TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN trigger_json TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN condition_json TEXT;",
};

extern const char* const kSchemaBatch;

// Created after the late columns, because files from before programs lack the
// column until its addition.
inline constexpr const char* kProgramIndex =
    "CREATE INDEX IF NOT EXISTS schedule_blocks_program ON schedule_blocks(program_id);";

// Step 2 (to version 2): the columns schedule blocks gained; each fails with a
// duplicate-column error where the column exists, which is ignored.
inline constexpr std::string_view kScheduleColumnsV2[] = {
    "ALTER TABLE schedule_blocks ADD COLUMN path TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN file_id INTEGER;",
    "ALTER TABLE schedule_blocks ADD COLUMN playlist_id TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN artist TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN timezone TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN tz_offset_minutes INTEGER;",
    "ALTER TABLE schedule_blocks ADD COLUMN last_executed_at TEXT;",
    "ALTER TABLE schedule_blocks ADD COLUMN interrupt INTEGER DEFAULT 0;",
    "ALTER TABLE schedule_blocks ADD COLUMN play_mode TEXT DEFAULT 'next';",
};

// Step 3 (to version 3): the automation log and its index.
extern const char* const kAutomationLogV3;

}  // namespace app_lib::db::schema
