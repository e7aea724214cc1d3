// The history of saved files: its SQLite store (filters, removal, migrations, files it cannot
// use, many writers at once) and its routes over a real socket.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "history/history_schema.hpp"
#include "history/history_store.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "support/tmpfs.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using namespace std::chrono_literals;

// Gives the permission bits with set-id and sticky bits included, so a test for 0600 fails if one
// of those is set too. A file that cannot be looked up gives 0, which makes the same test fail
// instead of passing by accident.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

SavedFile saved(std::string title, std::string source = "https://example.com/a",
                std::optional<std::uint64_t> duration = std::nullopt) {
    return {std::move(source), std::move(title), "mp3", "/music/" + title + ".mp3", 1234, duration};
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the content.
std::vector<std::string> titles_of(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> titles;
    for (const auto& entry : entries) titles.push_back(entry.file.title);
    return titles;
}

// "<prefix><n>", built by appending, which GCC 12 does not mistake for an overlapping copy.
std::string numbered(std::string_view prefix, int n) {
    std::string text{prefix};
    text.append(std::to_string(n));
    return text;
}

// A raw connection to a history file, for making older or foreign ones by hand.
class RawDatabase {
  public:
    // SQLite creates a missing file here but not a missing folder, so a test that has not yet
    // opened a store on the path must create the parent folder first.
    explicit RawDatabase(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &connection_), SQLITE_OK);
    }
    // Used as a temporary, as in RawDatabase{file}.run(...), the connection closes at the end of
    // that statement, so it holds no lock when the store opens the file.
    ~RawDatabase() { sqlite3_close(connection_); }
    void run(const std::string& sql) {
        char* error = nullptr;
        // sqlite3_exec runs each statement of a script separated by semicolons, so a whole schema
        // with its rows, or a BEGIN with an INSERT, goes through in one call.
        EXPECT_EQ(sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error != nullptr ? error : "");
        // The message is allocated by SQLite and must be released by its own function, which
        // accepts null when there was no error.
        sqlite3_free(error);
    }
    // The first column of the first row, as text.
    std::string text(const std::string& sql) {
        // Stays null when the SQL does not compile, and finalizing a null statement does nothing,
        // so the one finalize below serves success and failure alike.
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* found = sqlite3_column_text(statement, 0);
            // The text belongs to the statement and dies with it, so it is copied before the
            // finalize. A NULL value, an empty result and an SQL error all come out as an empty
            // string.
            if (found != nullptr) value = reinterpret_cast<const char*>(found);
        }
        sqlite3_finalize(statement);
        return value;
    }
    // Lends the connection for calling migrate directly; it stays owned by this object and must
    // not be closed by the caller.
    sqlite3* get() const { return connection_; }

  private:
    sqlite3* connection_ = nullptr;
};

// Version 1 as an earlier build of the program wrote it.
constexpr auto version_1_by_hand = R"(
    CREATE TABLE saved_files (id INTEGER PRIMARY KEY, source TEXT NOT NULL, title TEXT NOT NULL,
        format TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, duration INTEGER,
        saved_at INTEGER NOT NULL);
    INSERT INTO saved_files VALUES (1, 'https://youtu.be/a', 'First', 'mp3', '/m/First.mp3', 10,
        61, 1797469323);
    INSERT INTO saved_files VALUES (2, 'song.flac', 'Second', 'wav', '/m/Second.wav', 20, NULL,
        1797469324);
    PRAGMA user_version = 1;
)";

// Matched against a whole file name: the suffix is eight digits, T, six digits and Z. The database
// itself and its -wal companion therefore do not count as moved aside.
const std::regex aside_name{R"(history\.sqlite3\.corrupt-\d{8}T\d{6}Z)"};

class HistoryStoreTest : public ::testing::Test {
  protected:
    // Two folders below the temporary one, and neither exists at the start: a test that goes
    // straight to HistoryStore also checks that the store creates them.
    fs::path database() const { return tmp / "data" / "harvelo" / "history.sqlite3"; }
    // The files moved aside next to the database.
    std::vector<fs::path> moved_aside() const {
        std::vector<fs::path> found;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator{database().parent_path(), ec}) {
            if (std::regex_match(entry.path().filename().string(), aside_name)) {
                found.push_back(entry.path());
            }
        }
        // Directory order is unspecified, so sorting makes the result repeatable.
        std::sort(found.begin(), found.end());
        return found;
    }

    testing::TempDir tmp;
};

TEST_F(HistoryStoreTest, RecordsFilesAndGivesThemNewestFirst) {
    HistoryStore store{database()};
    store.record(saved("Old", "https://youtu.be/old", 61));
    // Five billion bytes do not fit in 32 bits, so a size narrowed anywhere on its way into the
    // database or back would show below.
    store.record({"song.flac", "New", "wav", "/home/u/Music/New.wav", 5'000'000'000, {}});
    const auto entries = store.entries("", "");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].file.title, "New");
    EXPECT_EQ(entries[0].file.source, "song.flac");
    EXPECT_EQ(entries[0].file.format, "wav");
    EXPECT_EQ(entries[0].file.path, "/home/u/Music/New.wav");
    EXPECT_EQ(entries[0].file.size, 5'000'000'000u);
    EXPECT_EQ(entries[0].file.duration, std::nullopt);
    EXPECT_EQ(entries[1].file.title, "Old");
    EXPECT_EQ(entries[1].file.duration, 61u);
    EXPECT_GT(entries[0].id, entries[1].id);
    // The time is given in UTC to the second; only its shape is checked, since its value depends
    // on the clock.
    const std::regex iso{R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"};
    EXPECT_TRUE(std::regex_match(entries[0].saved_at, iso)) << entries[0].saved_at;
}

TEST_F(HistoryStoreTest, FiltersByTitleTextAndExactSource) {
    HistoryStore store{database()};
    // The titles come in near pairs that tell literal text from SQL LIKE wildcards. Taken as a
    // pattern, "0% P" would also find "100 Pure", and "_" would find any title that has a
    // character. The quotes and the backslash would upset a query pasted together without
    // escaping.
    for (const auto* title : {"100% Pure", "100 Pure", "snake_case", "snakeXcase",
                              R"(It's "quoted")", "back\\slash", "Mixed CASE"}) {
        store.record(saved(title, std::string{"https://example.com/"} + title));
    }
    store.record(saved("Other", "https://example.com/a?b=1"));
    const struct {
        std::string query;
        std::vector<std::string> titles;
    } cases[] = {
        {"pure", {"100 Pure", "100% Pure"}},
        {"%", {"100% Pure"}},
        {"0% P", {"100% Pure"}},
        {"_", {"snake_case"}},
        {"'", {R"(It's "quoted")"}},
        {"\"quoted\"", {R"(It's "quoted")"}},
        {"\\", {"back\\slash"}},
        {"mixed case", {"Mixed CASE"}},
        {"absent", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Expected lists are newest first, which is why "100 Pure", recorded second, stands before
        // "100% Pure".
        EXPECT_EQ(titles_of(store.entries(c.query, "")), c.titles);
    }
    EXPECT_EQ(titles_of(store.entries("", "https://example.com/a?b=1")),
              std::vector<std::string>{"Other"});
    // A source must match whole: a prefix finds nothing, and a percent sign is no wildcard here
    // either.
    EXPECT_TRUE(store.entries("", "https://example.com/").empty());
    EXPECT_TRUE(store.entries("", "https://example.com/a?b=%").empty());
    // Both filters must hold at once. Two titles contain "Pure", but the row with this source is
    // titled "Other".
    EXPECT_TRUE(store.entries("Pure", "https://example.com/a?b=1").empty());
}

TEST_F(HistoryStoreTest, RemovesOneEntry) {
    HistoryStore store{database()};
    store.record(saved("Keep"));
    store.record(saved("Remove"));
    const auto before = store.entries("", "");
    ASSERT_EQ(before.size(), 2u);
    // Entries are newest first, so index 0 is "Remove". The second call finds the id gone and the
    // third asks for one that was not given out; both answer false rather than fail.
    EXPECT_TRUE(store.remove(before[0].id));
    EXPECT_FALSE(store.remove(before[0].id));
    EXPECT_FALSE(store.remove(before[0].id + 100));
    EXPECT_EQ(titles_of(store.entries("", "")), std::vector<std::string>{"Keep"});
}

TEST_F(HistoryStoreTest, KeepsRowsInAPrivateFileInWalMode) {
    {
        // The inner block closes the store, so the checks after it see what is left on disk and
        // not what the store holds in memory.
        HistoryStore store{database()};
        store.record(saved("Kept"));
        // Recording returns before the row is written, so without the flush the -wal file might
        // not exist yet and its mode would read as 0.
        store.flush();
        // Checked while the store is open, because SQLite normally deletes the -wal file when the
        // last connection closes.
        EXPECT_EQ(mode_of(database().string() + "-wal"), 0600u);
    }
    EXPECT_EQ(mode_of(database().parent_path()), 0700u);
    EXPECT_EQ(mode_of(database()), 0600u);
    RawDatabase raw{database()};
    // WAL mode is stored in the database file itself, so a fresh connection reports what the store
    // chose.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.text("SELECT title FROM saved_files"), "Kept");
    HistoryStore again{database()};
    EXPECT_EQ(titles_of(again.entries("", "")), std::vector<std::string>{"Kept"});
}

// Recording hands the row over and returns: were it to wait for the lock another connection
// holds, the row would be lost after the busy timeout.
TEST_F(HistoryStoreTest, RecordingWhileAnotherConnectionWritesLosesNothing) {
    HistoryStore store{database()};
    // Reading first makes the store create its file and table, which the raw INSERT below relies
    // on.
    EXPECT_TRUE(store.entries("", "").empty());
    RawDatabase other{database()};
    // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT, so the three records
    // below are made while the store cannot write. The row has id 100 and a saved_at of 1, which
    // makes it the oldest in the list.
    other.run(
        "BEGIN IMMEDIATE; INSERT INTO saved_files VALUES (100, 's', 'Theirs', 'f', 'p', 1, 1, 1)");
    for (const auto* title : {"One", "Two", "Three"}) store.record(saved(title));
    other.run("COMMIT");
    // The read has to include rows handed over just before it, although they could not be written
    // until the COMMIT.
    EXPECT_EQ(titles_of(store.entries("", "")),
              (std::vector<std::string>{"Three", "Two", "One", "Theirs"}));
}

TEST_F(HistoryStoreTest, OpensAVersionOneFileMadeByHandWithItsRows) {
    fs::create_directories(database().parent_path());
    RawDatabase{database()}.run(version_1_by_hand);
    HistoryStore store{database()};
    store.record(saved("Third"));
    const auto entries = store.entries("", "");
    EXPECT_EQ(titles_of(entries), (std::vector<std::string>{"Third", "Second", "First"}));
    ASSERT_EQ(entries.size(), 3u);
    // The first row holds 1797469323, which is 20,804 days and 3,723 seconds after 1970 began: 17
    // December 2026, 01:02:03 UTC.
    EXPECT_EQ(entries[2].saved_at, "2026-12-17T01:02:03Z");
    EXPECT_EQ(entries[2].file.duration, 61u);
    EXPECT_EQ(entries[1].file.duration, std::nullopt);
    EXPECT_TRUE(moved_aside().empty());
}

// A later version is one more migration: rows of the earlier one stay, and a database half-way
// through is brought the rest of the way.
TEST_F(HistoryStoreTest, MigrationsBringAnOlderFileToTheLastVersionKeepingRows) {
    fs::create_directories(database().parent_path());
    RawDatabase raw{database()};
    raw.run("CREATE TABLE unrelated (x)");  // version 0, with a table of its own
    ASSERT_EQ(migrate(raw.get(), history_migrations()).state, SchemaState::current);
    // The INSERT names no columns, so it must run before the extra migration adds a ninth one.
    raw.run("INSERT INTO saved_files VALUES (1, 's', 'Kept', 'mp3', '/p', 1, NULL, 0)");
    std::vector<std::string_view> later{history_migrations().begin(), history_migrations().end()};
    // SQLite adds a NOT NULL column to a table only with a default that is not null; the default
    // is also what the existing row shows afterwards.
    later.push_back("ALTER TABLE saved_files ADD COLUMN note TEXT NOT NULL DEFAULT 'none'");
    EXPECT_EQ(migrate(raw.get(), later).state, SchemaState::current);
    // The stored version is the number of migrations applied, so appending one to the list raises
    // it by one. Reordering or removing entries would change what an existing version number
    // means.
    EXPECT_EQ(raw.text("PRAGMA user_version"), std::to_string(later.size()));
    EXPECT_EQ(raw.text("SELECT title || ' ' || note FROM saved_files"), "Kept none");
    // Once there, nothing more runs; this program's own migrations find a later version.
    EXPECT_EQ(migrate(raw.get(), later).state, SchemaState::current);
    // The file now counts one migration more than this list has, so it is reported as unknown
    // instead of being taken for current.
    EXPECT_EQ(migrate(raw.get(), history_migrations()).state, SchemaState::unknown_version);
}

TEST_F(HistoryStoreTest, AFileItCannotUseIsMovedAsideAndANewOneStarted) {
    // Each case leaves a file that fails a different check: no SQLite content, a version out of
    // range, a table name already taken, the right version with the wrong columns, or an
    // overwritten header.
    const struct {
        std::string name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"random bytes",
         [](const fs::path& file) {
             std::ofstream{file, std::ios::binary} << std::string(4096, '\x5a') << "not sqlite";
         }},
        {"a later version",
         [](const fs::path& file) {
             // The table and rows are valid and only the version is too high, so the number alone
             // must be enough to turn the file away.
             RawDatabase{file}.run(std::string{version_1_by_hand} + "PRAGMA user_version = 99;");
         }},
        {"a negative version",
         [](const fs::path& file) { RawDatabase{file}.run("PRAGMA user_version = -1;"); }},
        {"another program's table",
         [](const fs::path& file) {
             // The version is still 0, as in a new file, but the name saved_files is taken. An
             // unrelated table at version 0 is no obstacle, as the migration test shows.
             RawDatabase{file}.run(
                 "CREATE TABLE saved_files (x); INSERT INTO saved_files VALUES (1)");
         }},
        {"our version with a table not ours",
         [](const fs::path& file) {
             // The version number matches, so the store has to look at the columns as well to
             // notice that the table is not its own.
             RawDatabase{file}.run("CREATE TABLE saved_files (x); PRAGMA user_version = 1;");
         }},
        {"a damaged file",
         [](const fs::path& file) {
             RawDatabase{file}.run(version_1_by_hand);
             // Opening for both reading and writing keeps the rest of the file; an output stream
             // alone would truncate it.
             std::fstream out{file, std::ios::binary | std::ios::in | std::ios::out};
             out.seekp(0);
             // These 16 characters replace exactly the 16-byte text with which an SQLite file
             // starts, leaving the pages behind it intact.
             out << "garbage header..";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty folder keeps the files moved aside in earlier cases out of the
        // count of one below.
        fs::remove_all(database().parent_path());
        fs::create_directories(database().parent_path());
        c.make(database());
        // Read before the store opens the path, so that the comparison at the end shows any byte
        // changed on the way.
        const auto original = read_file(database());
        HistoryStore store{database()};
        store.record(saved("After"));
        EXPECT_EQ(titles_of(store.entries("", "")), std::vector<std::string>{"After"});
        const auto aside = moved_aside();
        ASSERT_EQ(aside.size(), 1u);
        // Untouched: a file that is not this history is never written to.
        EXPECT_TRUE(read_file(aside[0]) == original);
    }
}

// A lock is no damage: a file locked past the timeout at its first use is left as it is, and
// the row recorded meanwhile is written once the lock goes.
TEST_F(HistoryStoreTest, AFileLockedAtItsFirstUseIsKeptAndUsedOnceTheLockGoes) {
    fs::create_directories(database().parent_path());
    // A file made by hand is not in WAL mode, so the exclusive transaction below shuts out readers
    // as well as writers, and the store cannot even look at the version.
    RawDatabase holder{database()};
    holder.run(version_1_by_hand);
    holder.run(
        "BEGIN EXCLUSIVE; INSERT INTO saved_files VALUES (3, 's', 'Theirs', 'f', 'p', 1, 1, "
        "1)");
    // The short timeout makes the store give up on the lock within milliseconds, so the test need
    // not sit through the normal wait.
    HistoryStore store{database(), 10ms};
    store.record(saved("After"));
    // An empty list here means that the file could not be read yet, not that the history is empty.
    EXPECT_TRUE(store.entries("", "").empty());
    holder.run("COMMIT");
    EXPECT_EQ(titles_of(store.entries("", "")),
              (std::vector<std::string>{"After", "Theirs", "Second", "First"}));
    EXPECT_TRUE(moved_aside().empty());
}

// A row that meets the history locked past the timeout waits, and the writer writes it by itself
// once the lock goes.
TEST_F(HistoryStoreTest, ARowThatMeetsALockIsWrittenOnceTheLockGoes) {
    HistoryStore store{database(), 10ms};
    store.record(saved("Before"));
    // Makes sure that the file is open and the first row written before the lock is taken, so this
    // test meets the lock in normal use and not at the first use.
    EXPECT_EQ(titles_of(store.entries("", "")), std::vector<std::string>{"Before"});
    RawDatabase holder{database()};
    holder.run(
        "BEGIN EXCLUSIVE; INSERT INTO saved_files VALUES (100, 's', 'Theirs', 'f', 'p', 1, 1, 1)");
    store.record(saved("Kept"));
    // Long enough for the writer to meet the lock, many times its timeout.
    std::this_thread::sleep_for(300ms);
    holder.run("COMMIT");
    // Polls over a separate connection, because asking the store for its entries could itself
    // cause the pending row to be written. The loop waits up to 100 times 100 ms, about ten
    // seconds.
    RawDatabase reader{database()};
    const auto kept = "SELECT count(*) FROM saved_files WHERE title = 'Kept'";
    for (int tries = 0; tries < 100 && reader.text(kept) != "1"; ++tries) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(reader.text(kept), "1") << "the writer did not write the row after the lock";
    EXPECT_EQ(titles_of(store.entries("", "")),
              (std::vector<std::string>{"Kept", "Theirs", "Before"}));
    EXPECT_TRUE(moved_aside().empty());
}

TEST_F(HistoryStoreTest, WithoutAUsableFolderTheHistoryIsOff) {
    testing::Tmpfs read_only{tmp / "read-only", "1m", true};
    fs::path place = read_only.path();
    // Where the mount is not possible, a folder without write permission stands in for it.
    if (!read_only.mounted()) {
        place = tmp / "locked";
        fs::create_directories(place);
        fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The second path is empty, which stands for a service set up without a history file.
    for (const auto& file : {place / "harvelo" / "history.sqlite3", fs::path{}}) {
        SCOPED_TRACE(file.string());
        HistoryStore store{file};
        store.record(saved("Dropped"));
        store.flush();
        EXPECT_TRUE(store.entries("", "").empty());
        EXPECT_FALSE(store.remove(1));
        store.record(saved("Dropped too"));
    }
    // The store must not leave even its own folder behind when it cannot keep a history there.
    EXPECT_FALSE(fs::exists(place / "harvelo"));
}

TEST_F(HistoryStoreTest, ManyThreadsRecordingAtOnceLoseNothing) {
    constexpr int threads = 8;
    constexpr int per_thread = 50;
    {
        // The threads are declared after the store and so are destroyed, and thereby joined,
        // before it; no thread can record into a store that is gone.
        HistoryStore store{database()};
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t) {
            // The thread number is captured by value, since the loop changes it while earlier
            // threads are still running.
            writers.emplace_back([&store, t] {
                for (int i = 0; i < per_thread; ++i) {
                    store.record(saved(numbered(numbered("", t) + "-", i)));
                }
            });
        }
        // Reads between the writes see a consistent list.
        for (int i = 0; i < 20; ++i) (void)store.entries("-", "");
    }
    // A new store reads the file afresh, so rows still waiting when the first store was destroyed
    // must have been written by then.
    HistoryStore reopened{database()};
    const auto titles = titles_of(reopened.entries("", ""));
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(threads * per_thread));
    // A set drops duplicates, so equal sizes show that no row was written twice to make up for a
    // lost one.
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
    // Each thread's rows keep the order in which it recorded them.
    for (int t = 0; t < threads; ++t) {
        // Filtering by "1-" picks out one thread only while thread numbers have a single digit:
        // with twelve threads it would also match "11-0".
        const auto mine = titles_of(reopened.entries(numbered("", t) + "-", ""));
        std::vector<std::string> expected;
        for (int i = per_thread - 1; i >= 0; --i) {
            expected.push_back(numbered(numbered("", t) + "-", i));
        }
        EXPECT_EQ(mine, expected);
    }
}

TEST_F(HistoryStoreTest, AnswersAtMostTheNewestThousand) {
    HistoryStore store{database()};
    // Titles run from n0 to n1004, so a limit of 1,000 leaves out the five oldest, n0 to n4, and
    // the list ends with n5.
    for (int i = 0; i < 1005; ++i) store.record(saved(numbered("n", i)));
    const auto entries = store.entries("", "");
    ASSERT_EQ(entries.size(), HistoryStore::max_entries);
    EXPECT_EQ(entries.front().file.title, "n1004");
    EXPECT_EQ(entries.back().file.title, "n5");
}

class HistoryRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        service = std::make_unique<testing::TestService>(
            tasks, downloads, tmp / "work", "harvelo://localhost",
            ToolPaths{"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"}, fs::path{}, SettingsFiles{},
            tmp / "data" / "harvelo" / "history.sqlite3");
    }
    // Stops the service while the registries and the temporary folder it works with still exist.
    void TearDown() override { service.reset(); }
    // The store of the running service, so tests can add rows directly and then read them over
    // HTTP.
    HistoryStore& history() { return service->context().history; }
    testing::HttpReply get(const std::string& target) {
        return testing::request(service->port(), "GET", target);
    }
    testing::HttpReply save(const json& body) {
        return testing::request(service->port(), "POST", "/save",
                                {{"Content-Type", "application/json"}}, body.dump());
    }

    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    std::unique_ptr<testing::TestService> service;
};

TEST_F(HistoryRoutes, GetHistoryListsEntriesNewestFirst) {
    EXPECT_EQ(get("/history").body, R"({"entries":[]})");
    history().record({"https://youtu.be/Ab3_dE-fG9h", "A \"song\"", "mp3", "/m/A.mp3", 42, 61});
    history().record({"clip.mkv", "Clip", "mp4", "/v/Clip.mp4", 7, {}});
    const auto reply = get("/history");
    EXPECT_EQ(reply.status, 200u);
    const auto body = json::parse(reply.body);
    ASSERT_EQ(body["entries"].size(), 2u);
    // A copy, from which the time is erased because it depends on the clock; the remaining fields
    // can then be compared as one object.
    auto first = body["entries"][1];
    EXPECT_TRUE(first["savedAt"].is_string());
    first.erase("savedAt");
    EXPECT_EQ(first, (json{{"id", 1},
                           {"source", "https://youtu.be/Ab3_dE-fG9h"},
                           {"title", "A \"song\""},
                           {"format", "mp3"},
                           {"path", "/m/A.mp3"},
                           {"size", 42},
                           {"duration", 61}}));
    EXPECT_EQ(body["entries"][0]["duration"], nullptr);
    EXPECT_EQ(body["entries"][0]["id"], 2);
}

TEST_F(HistoryRoutes, GetHistoryFiltersByTitleAndSource) {
    history().record({"https://youtu.be/a", "50% off", "mp3", "/m/1.mp3", 1, {}});
    history().record({"https://youtu.be/b", "Fifty", "mp3", "/m/2.mp3", 1, {}});
    // Targets are percent-encoded as a client sends them: %25 arrives as a single percent sign. An
    // empty q and an unknown parameter filter nothing.
    const struct {
        std::string target;
        std::vector<std::string> titles;
    } cases[] = {
        {"/history?q=%25", {"50% off"}},
        {"/history?q=FIF", {"Fifty"}},
        {"/history?q=", {"Fifty", "50% off"}},
        {"/history?source=https%3A%2F%2Fyoutu.be%2Fa", {"50% off"}},
        {"/history?source=https%3A%2F%2Fyoutu.be%2F", {}},
        {"/history?q=off&source=https%3A%2F%2Fyoutu.be%2Fb", {}},
        {"/history?other=1", {"Fifty", "50% off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = get(c.target);
        ASSERT_EQ(reply.status, 200u);
        const auto body = json::parse(reply.body);
        std::vector<std::string> titles;
        for (const auto& entry : body["entries"]) titles.push_back(entry["title"]);
        EXPECT_EQ(titles, c.titles);
    }
    // A repeated parameter is refused rather than one of its values being picked.
    const auto twice = get("/history?q=a&q=b");
    EXPECT_EQ(twice.status, 400u);
    EXPECT_EQ(twice.body, R"(The query gives the parameter "q" twice)");
}

TEST_F(HistoryRoutes, DeleteRemovesAnEntryOnce) {
    history().record({"s", "Gone", "mp3", "/m/g.mp3", 1, {}});
    const auto removed = testing::request(service->port(), "DELETE", "/history/1");
    EXPECT_EQ(removed.status, 200u);
    EXPECT_EQ(removed.body, R"({"removed":true})");
    EXPECT_EQ(get("/history").body, R"({"entries":[]})");
    // Besides ids that are absent, the list has values that are not usable numbers: text, a digit
    // with a letter after it, and one too large for 64 bits. They get the same answer as an absent
    // entry, not a 400.
    for (const auto* id : {"1", "2", "0", "-1", "abc", "1x", "99999999999999999999999"}) {
        SCOPED_TRACE(id);
        const auto reply =
            testing::request(service->port(), "DELETE", std::string{"/history/"} + id);
        EXPECT_EQ(reply.status, 404u);
        EXPECT_EQ(reply.body, R"({"detail":"History entry not found."})");
    }
    // The path exists but not for this method, hence 405 and not 404.
    EXPECT_EQ(testing::request(service->port(), "POST", "/history/1").status, 405u);
}

TEST_F(HistoryRoutes, ASaveIsRecordedWithWhatTheFileWasMadeFrom) {
    testing::write_file(tmp / "staged.mp3", "twelve bytes");
    // The origin given at staging is where the recorded source, title, format and duration come
    // from; the save request carries only an id and a path.
    const auto staged = downloads.stage_file(tmp / "staged.mp3", "Song.mp3",
                                             {"https://youtu.be/Ab3_dE-fG9h", "Song", "mp3", 61});
    ASSERT_TRUE(staged);
    // A plain file where the destination needs a folder makes the first save fail. A failed save
    // must add no entry, and must keep the download staged for the second attempt with the same
    // id.
    testing::write_file(tmp / "a-file");
    const auto failed =
        save({{"downloadId", *staged}, {"path", (tmp / "a-file/Song.mp3").string()}});
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(get("/history").body, R"({"entries":[]})");

    const auto destination = tmp / "music" / "Song.mp3";
    EXPECT_EQ(save({{"downloadId", *staged}, {"path", destination.string()}}).status, 200u);
    const auto entries = history().entries("", "");
    ASSERT_EQ(entries.size(), 1u);
    const auto& file = entries[0].file;
    EXPECT_EQ(file.source, "https://youtu.be/Ab3_dE-fG9h");
    EXPECT_EQ(file.title, "Song");
    EXPECT_EQ(file.format, "mp3");
    EXPECT_EQ(file.path, destination.string());
    // The size is that of the saved file: "twelve bytes" is 12 characters long.
    EXPECT_EQ(file.size, 12u);
    EXPECT_EQ(file.duration, 61u);
}

TEST_F(HistoryRoutes, ASaveIntoTheFolderIsRecordedUnderTheNameItGot) {
    const auto folder = tmp / "saved";
    const auto chosen = testing::request(service->port(), "PUT", "/settings",
                                         {{"Content-Type", "application/json"}},
                                         json{{"saveFolder", folder.string()}}.dump());
    ASSERT_EQ(chosen.status, 200u) << chosen.body;
    // Both files are staged under the name Take.wav, so the second save has to give way to the
    // first and becomes "Take (2).wav". The history must show that final path, while the title
    // stays the one given at staging.
    for (const auto* made : {"first", "second"}) {
        testing::write_file(tmp / "staged.wav", made);
        const auto staged =
            downloads.stage_file(tmp / "staged.wav", "Take.wav", {"take.flac", made, "wav", {}});
        ASSERT_TRUE(staged);
        EXPECT_EQ(save({{"downloadId", *staged}, {"toFolder", true}}).status, 200u);
    }
    const auto entries = history().entries("", "");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].file.title, "second");
    EXPECT_EQ(entries[0].file.path, (folder / "Take (2).wav").string());
    EXPECT_EQ(entries[0].file.size, 6u);
    EXPECT_EQ(entries[1].file.path, (folder / "Take.wav").string());
    EXPECT_EQ(entries[1].file.source, "take.flac");
    EXPECT_EQ(entries[1].file.duration, std::nullopt);
}

// The page's DELETE is preceded by a preflight, which its origin passes.
TEST_F(HistoryRoutes, ThePagesOriginMayDelete) {
    // Browsers send a preflight without credentials, so it has to be answered without the access
    // token that the DELETE itself carries.
    const auto preflight =
        testing::anonymous_request(service->port(), "OPTIONS", "/history/1",
                                   {{"Origin", "harvelo://localhost"},
                                    {"Access-Control-Request-Method", "DELETE"},
                                    {"Access-Control-Request-Headers", "authorization"}});
    EXPECT_EQ(preflight.status, 200u);
    EXPECT_EQ(preflight.field("access-control-allow-origin"), "harvelo://localhost");
    EXPECT_EQ(preflight.field("access-control-allow-methods"), "*");
}

// A service without a history file answers an empty list and records nothing.
TEST(HistoryOff, AServiceWithoutAHistoryFileAnswersAnEmptyList) {
    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    // No history path is passed here, in contrast to the fixture above.
    testing::TestService service{tasks, downloads, tmp / "work"};
    service.context().history.record({"s", "Dropped", "mp3", "/m/d.mp3", 1, {}});
    EXPECT_EQ(testing::request(service.port(), "GET", "/history").body, R"({"entries":[]})");
    // With the history off, an id gets the same 404 as an entry that does not exist, so a client
    // needs no special case.
    EXPECT_EQ(testing::request(service.port(), "DELETE", "/history/1").status, 404u);
}

}  // namespace
}  // namespace harvelo
