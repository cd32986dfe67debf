/*
 * Reads and writes playlists and their entries, which live in two tables joined by playlist_id.
 * Row readers turn selected rows into records by column position, and each VelkoDb method holds
 * the lock from hold() for its whole run. Single-statement writes stand alone, while replacing the
 * entries of a playlist runs in a transaction so that a reader of the database sees the old set or
 * the new one.
 */
#include "db/playlists.h"

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

// The calls follow the column order of the SELECT in playlist_list_all. A column of the wrong type
// does not stop the reading; it clears ok(), and the whole row is then given up as nullopt.
std::optional<DbPlaylist> read_playlist(const Statement& st) {
  RowReader row(st);
  DbPlaylist p;
  p.id = row.text();
  p.name = row.text();
  p.description = row.text();
  p.scope = row.text();
  p.mode = row.text();
  p.loop_mode = row.text();
  p.created_at = row.i64();
  p.updated_at = row.i64();
  if (!row.ok()) return std::nullopt;
  return p;
}

// Same positional rule, against the SELECT in tracks_for_playlist. The opt_ readers accept NULL; a
// NULL in one of the other columns fails the row.
std::optional<DbPlaylistTrack> read_track(const Statement& st) {
  RowReader row(st);
  DbPlaylistTrack t;
  t.rowid = row.i64();
  t.playlist_id = row.text();
  t.path = row.text();
  t.title = row.text();
  t.artist = row.opt_text();
  t.album = row.opt_text();
  t.duration_secs = row.f64();
  t.bpm = row.opt_f32();
  t.cue_in_secs = row.opt_f32();
  t.cue_out_secs = row.opt_f32();
  t.crossfade_json = row.opt_text();
  t.sort_order = row.i64();
  t.cover_art = row.opt_text();
  if (!row.ok()) return std::nullopt;
  return t;
}

}  // namespace

std::int64_t VelkoDb::playlist_count() {
  auto lock = hold();
  Statement st(conn_, "SELECT COUNT(*) FROM playlists");
  return read_count(st);
}

std::vector<DbPlaylist> VelkoDb::playlist_list_all() {
  auto lock = hold();
  Statement st(conn_,
               "SELECT id, name, description, scope, mode, loop_mode, created_at, updated_at FROM playlists "
               "ORDER BY created_at ASC");
  return read_rows(st, read_playlist);
}

std::vector<DbPlaylistTrack> VelkoDb::tracks_for_playlist(std::string_view playlist_id) {
  auto lock = hold();
  Statement st(conn_,
               "SELECT rowid, playlist_id, path, title, artist, album, duration_secs, bpm, cue_in_secs, "
               "cue_out_secs, crossfade_json, sort_order, cover_art FROM playlist_tracks WHERE playlist_id=?1 "
               "ORDER BY sort_order ASC");
  st.bind_all(playlist_id);
  return read_rows(st, read_track);
}

WriteResult VelkoDb::playlist_insert(const DbPlaylist& p) {
  // An upsert in place: deleting the row would cascade to its tracks.
  auto lock = hold();
  // created_at is overwritten too, so a caller that edits a playlist must pass the original time,
  // or the playlist changes its place in playlist_list_all.
  Statement st(conn_,
               "INSERT INTO playlists (id, name, description, scope, mode, loop_mode, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
               "description=excluded.description, scope=excluded.scope, mode=excluded.mode, "
               "loop_mode=excluded.loop_mode, created_at=excluded.created_at, updated_at=excluded.updated_at");
  st.bind_all(p.id, p.name, p.description, p.scope, p.mode, p.loop_mode, p.created_at, p.updated_at);
  return st.run();
}

// Replaces the whole set: entries not in `tracks` are gone afterwards, and an empty vector leaves
// the playlist without entries.
WriteResult VelkoDb::tracks_replace_all(std::string_view playlist_id, const std::vector<DbPlaylistTrack>& tracks) {
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  {
    // The inner scope ends the delete statement before the inserts begin. The delete comes first,
    // as it would otherwise remove the new rows as well.
    Statement del(conn_, "DELETE FROM playlist_tracks WHERE playlist_id=?1");
    del.bind_all(playlist_id);
    if (auto r = del.run(); !r) return r;
  }
  Statement ins(conn_,
                "INSERT INTO playlist_tracks (playlist_id, path, title, artist, album, duration_secs, bpm, "
                "cue_in_secs, cue_out_secs, crossfade_json, sort_order, cover_art) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  for (const auto& t : tracks) {
    // One prepared statement for the whole set; reset and rebound per row.
    ins.reset();
    // The playlist comes from the argument, not from t.playlist_id, so records read from one
    // playlist can be written to another. Their rowid is left out and SQLite assigns a new one.
    ins.bind_all(playlist_id, t.path, t.title, t.artist, t.album, t.duration_secs, t.bpm, t.cue_in_secs, t.cue_out_secs,
                 t.crossfade_json, t.sort_order, t.cover_art);
    if (auto r = ins.run(); !r) return r;  // the guard rolls back: the old rows stay
  }
  return tx.commit();
}

// Entries are matched by path, so a file listed twice in the playlist gets the cover in both rows.
// No match is still a success.
WriteResult VelkoDb::track_update_cover_art(std::string_view playlist_id, std::string_view path,
                                            const std::optional<std::string>& cover_art) {
  auto lock = hold();
  Statement st(conn_, "UPDATE playlist_tracks SET cover_art=?1 WHERE playlist_id=?2 AND path=?3");
  st.bind_all(cover_art, playlist_id, path);
  return st.run();
}

WriteResult VelkoDb::playlist_delete(std::string_view playlist_id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM playlists WHERE id=?1");
  st.bind_all(playlist_id);
  return st.run();
}

}  // namespace app_lib::db
