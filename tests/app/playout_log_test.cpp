// The playout log over a real engine database: append, the text and date filters, the
// range, the order, the limit, and the CSV export's exact bytes (RFC 4180, formulas
// defused) as python's csv module reads them back. Also the program tags.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "../common/run_tool.h"
#include "../common/temp_home.h"
#include "app/playout_log.h"
#include "app/program_tags.h"
#include "db/velko_db.h"

using app_lib::app::csv_cell;
using app_lib::app::PlayoutLog;
using app_lib::db::DbPlayoutEntry;
namespace fs = std::filesystem;

namespace {

// The timestamp text and the Unix seconds `at` are set apart from each other, and nothing here
// keeps them in step. The date filters go by the first, get_since_unix by the second.
DbPlayoutEntry row(std::string id, std::string ts, std::string title, double duration = 215.0, std::int64_t at = 1000) {
  return {std::move(id), std::move(ts), std::move(title), "Artist", "Album", duration, "loop", "/m/a.mp3", at};
}

// Keeps the order of the rows, so comparing ids checks both the selection and the sorting.
std::vector<std::string> ids(const std::vector<app_lib::app::PlayoutLogEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// Members go in reverse order: the log and the database are released before `home`, the directory
// that holds their files.
struct LogRig {
  velko_test::TempHome home;
  std::shared_ptr<app_lib::db::VelkoDb> db;
  PlayoutLog log;
  LogRig() {
    auto opened = app_lib::db::VelkoDb::open(home.data() / "velko");
    // error() may only be read when the open failed, hence the condition in the message.
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    db = *opened;
    log.set_db(db);
  }
};

}  // namespace

TEST(PlayoutLog, CsvCellsQuoteAndDefuseFormulas) {
  // Commas, quotes, line feeds and carriage returns bring quoting, with inner quotes doubled. A
  // leading =, +, - or @ gets an apostrophe, which goes in before the quoting, as "=1,2" shows. An
  // equals sign further in, as in a=b, changes nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"Hello", "Hello"},
      {"", ""},
      {"a, b", "\"a, b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+1", "'+1"},
      {"-cmd", "'-cmd"},
      {"@here", "'@here"},
      {"=1,2", "\"'=1,2\""},
      {"a=b", "a=b"},
  };
  for (auto [text, cell] : cases) EXPECT_EQ(csv_cell(text), cell) << text;
}

TEST(PlayoutLog, WithoutADatabaseReadsAreEmptyAndTheExportIsTheHeader) {
  PlayoutLog log;
  // Without a database append and clear do nothing, and must not fail.
  log.append(row("a", "2026-01-31T10:00:00.000Z", "T"));
  EXPECT_TRUE(log.query_entries(200, std::nullopt, std::nullopt, std::nullopt).empty());
  // "~" sorts after every digit, so this range would take in any timestamp. The result is empty
  // for want of a database, not because of the bounds.
  EXPECT_TRUE(log.get_range("", "~", 10).empty());
  EXPECT_EQ(log.export_csv_filtered(std::nullopt, std::nullopt),
            "timestamp_utc,deck,title,artist,album,duration_secs\n");
  log.clear();
}

TEST(PlayoutLog, QueryRangeAndSince) {
  LogRig rig;
  auto& log = rig.log;
  log.append(row("1", "2026-01-31T10:00:00.000Z", "Morning Jazz", 215.0, 100));
  log.append(row("2", "2026-01-30T09:00:00.000Z", "News", 60.0, 50));
  log.append(row("3", "2026-02-01T08:00:00.000Z", "jazz at night", 3.14159, 200));
  log.append(row("3", "2026-02-02T08:00:00.000Z", "repeated id", 1.0, 300));  // stored as given
  const auto none = std::nullopt;
  // The order is the reverse of appending, not of time: row 2 is dated a day before row 1 but was
  // appended after it, so it comes first.
  EXPECT_EQ(ids(log.query_entries(200, none, none, none)), (std::vector<std::string>{"3", "3", "2", "1"}));
  // The limit keeps the latest appended rows.
  EXPECT_EQ(ids(log.query_entries(2, none, none, none)), (std::vector<std::string>{"3", "3"}));
  // The text is matched without regard to case, and a filter of blanks alone counts as no filter.
  EXPECT_EQ(ids(log.query_entries(200, "JAZZ", none, none)), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(ids(log.query_entries(200, "   ", none, none)).size(), 4u);
  // A bare date as start takes in that day; as end it leaves the day out.
  EXPECT_EQ(ids(log.query_entries(200, none, "2026-01-31", none)), (std::vector<std::string>{"3", "3", "1"}));
  // Bounds compare as text: "2026-01-31T10:00" is longer than "2026-01-31" and so sorts after it,
  // which puts it inside a start bound and outside an end bound.
  EXPECT_EQ(ids(log.query_entries(200, none, none, "2026-01-31")), (std::vector<std::string>{"2"}));
  // As a signed number this limit would be -1. It must still mean all rows.
  EXPECT_EQ(ids(log.query_entries(std::numeric_limits<std::uint64_t>::max(), none, none, none)).size(), 4u);
  // Unlike the query, a range runs from the oldest timestamp up. Its end may be a partial time:
  // T08 sorts before T23, so the row of 1 February is in.
  EXPECT_EQ(ids(log.get_range("2026-01-30", "2026-02-01T23", 10)), (std::vector<std::string>{"2", "1", "3"}));
  // Bounds given the wrong way round yield nothing. They are not swapped.
  EXPECT_TRUE(log.get_range("2026-03-01", "2026-01-01", 10).empty());
  // The bound is inclusive: the row at exactly 100 is returned and the one at 50 is not.
  EXPECT_EQ(ids(log.get_since_unix(100)), (std::vector<std::string>{"1", "3", "3"}));
  EXPECT_EQ(log.get_since_unix(0).size(), 4u);
  const auto j = log.query_entries(1, "night", none, none)[0].to_json();
  // JSON keeps the duration in full, where the CSV export rounds it to one decimal.
  EXPECT_EQ(j.dump(),
            R"({"id":"3","timestamp_utc":"2026-02-01T08:00:00.000Z","title":"jazz at night","artist":"Artist",)"
            R"("album":"Album","duration_secs":3.14159,"deck":"loop","path":"/m/a.mp3","played_at_unix_secs":200})");
  log.clear();
  EXPECT_TRUE(log.query_entries(200, none, none, none).empty());
}

TEST(PlayoutLog, CsvExportBytesReadBackByPython) {
  LogRig rig;
  auto& log = rig.log;
  // 215.25 lies exactly between two one-decimal values and is exported as 215.2, the even one.
  log.append(row("1", "2026-01-31T10:00:00.000Z", "Hello, \"World\"", 215.25));
  log.append(
      {"2", "2026-01-31T10:05:00.000Z", "=SUM(A1:A9)", "line\nfeed and\rreturn", "", 0.0, "smart-loop", "/x", 1});
  log.append(row("3", "2025-12-31T23:00:00.000Z", "Out of range", 3.14159));
  // The start bound drops the row of 31 December. The other two come out latest appended first.
  const std::string csv = log.export_csv_filtered("2026-01-01", std::nullopt);
  const std::string expected =
      "timestamp_utc,deck,title,artist,album,duration_secs\n"
      "2026-01-31T10:05:00.000Z,smart-loop,'=SUM(A1:A9),\"line\nfeed and\rreturn\",,0.0\n"
      "2026-01-31T10:00:00.000Z,loop,\"Hello, \"\"World\"\"\",Artist,Album,215.2\n";
  EXPECT_EQ(csv, expected);
  EXPECT_EQ(log.export_csv_filtered("2027", std::nullopt), "timestamp_utc,deck,title,artist,album,duration_secs\n");

  const auto file = rig.home / "log.csv";
  // Binary mode, so that the bytes on disk are those of the export.
  std::ofstream(file, std::ios::binary) << csv;
  // newline='' stops Python from turning the bare carriage return into a line feed before csv sees
  // it. Printing JSON brings the line breaks inside cells back intact.
  const auto read = velko_test::run_tool({"python3", "-c",
                                          "import csv,json,sys\n"
                                          "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))",
                                          file.string()});
  ASSERT_EQ(read.status, 0);
  const auto rows = nlohmann::json::parse(read.out);
  // The header and two records: line breaks inside a quoted cell do not split a row.
  ASSERT_EQ(rows.size(), 3u);
  // The apostrophe is part of the value, so a reader gets it back along with the text.
  EXPECT_EQ(rows[1][2], "'=SUM(A1:A9)");
  EXPECT_EQ(rows[1][3], "line\nfeed and\rreturn");
  EXPECT_EQ(rows[1][4], "");
  EXPECT_EQ(rows[2][2], "Hello, \"World\"");
  EXPECT_EQ(rows[2][5], "215.2");
}

TEST(ProgramTags, TitleSubtitleHostYearAndCover) {
  app_lib::broadcast::recorder::ProgramRecordSession s;
  s.title = "Jazz";
  s.subtitle = "  Part 2 ";
  s.host_name = "Ann";
  auto v = app_lib::app::program_tag_values(s);
  // The subtitle is trimmed before it is joined to the title. The album is the title alone.
  EXPECT_EQ(v.title, "Jazz - Part 2");
  EXPECT_EQ(v.album, "Jazz");
  EXPECT_EQ(v.artist, "Ann");
  EXPECT_EQ(v.genre, "Broadcast Master");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year is taken in local time, which can differ from UTC around New Year.
  EXPECT_EQ(v.year, static_cast<std::uint32_t>(local.tm_year + 1900));
  EXPECT_FALSE(v.cover);
  // A blank subtitle counts as none and leaves no dangling separator. A missing host gives no
  // artist, not an empty one.
  s.subtitle = "   ";
  s.host_name.reset();
  v = app_lib::app::program_tag_values(s);
  EXPECT_EQ(v.title, "Jazz");
  EXPECT_FALSE(v.artist);
}

TEST(ProgramTags, ArtworkOnlyFromADataAddressOrAnAbsoluteImageFile) {
  velko_test::TempHome home;
  // A 1x1 PNG.
  const std::string png64 =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  auto data = app_lib::app::program_artwork("data:image/png;base64," + png64);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->mime, "image/png");
  // A PNG file has these letters at offset 1, so finding them shows that the Base64 was decoded.
  EXPECT_EQ(data->bytes.substr(1, 3), "PNG");
  EXPECT_FALSE(app_lib::app::program_artwork("data:image/png," + png64));
  EXPECT_FALSE(app_lib::app::program_artwork("https://example.com/cover.png"));
  EXPECT_FALSE(app_lib::app::program_artwork(png64));  // bare Base64 is not an address

  const auto cover = home / "cover.png";
  {
    // The inner scope closes the file, so its bytes are written out before it is read back as
    // artwork.
    std::ofstream out(cover, std::ios::binary);
    out << *app_lib::app::program_artwork("data:image/png;base64," + png64).transform([](auto c) { return c.bytes; });
  }
  auto file = app_lib::app::program_artwork(cover.string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->mime, "image/png");
  std::ofstream(home / "notes.txt") << "secret";
  // The same image that was just accepted by its absolute path, so only the relative form can be
  // the reason for refusing it.
  const auto relative = fs::relative(cover, fs::current_path());
  // Besides the relative path: a text file, a name under /dev, a file that does not exist and a
  // directory.
  for (std::string refused : {(home / "notes.txt").string(), relative.string(), std::string("/dev/zero.png"),
                              (home / "missing.png").string(), home.root().string()})
    EXPECT_FALSE(app_lib::app::program_artwork(refused)) << refused;
  // Larger than 10 MB: left out.
  const auto big = home / "big.jpg";
  fs::copy_file(cover, big);
  // Grows the copy to 10485761 bytes, one more than 10 MiB.
  fs::resize_file(big, 10 * 1024 * 1024 + 1);
  EXPECT_FALSE(app_lib::app::program_artwork(big.string()));
}
