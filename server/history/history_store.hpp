#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "history/saved_file.hpp"

namespace harvelo {

class HistoryDatabase;

// The history of the files the user saved, kept in an SQLite file (see `HistoryDatabase`) through
// one connection, opened when the history is first used so that the service's start never waits
// for it. Safe from any thread; never throws. When its file cannot be used (or none is given),
// the history is off: recorded files are dropped and it reads as empty. A file that another
// connection holds locked past the busy timeout is not off: the rows recorded meanwhile wait
// (at most `max_waiting_rows`; beyond them a row is dropped, with a line in the log) and the
// writer tries again later, waiting longer each time up to `longest_retry_delay`.
class HistoryStore {
  public:
    static constexpr std::chrono::milliseconds default_busy_timeout{5000};
    // The most entries one read gives: the newest ones.
    static constexpr std::size_t max_entries = 1000;
    static constexpr std::size_t max_waiting_rows = 10000;
    static constexpr std::chrono::seconds first_retry_delay{1};
    static constexpr std::chrono::seconds longest_retry_delay{30};

    // `database`: the history's file; empty, the history is off.
    explicit HistoryStore(std::filesystem::path database,
                          std::chrono::milliseconds busy_timeout = default_busy_timeout);
    // Writes what was recorded (what a lock still holds up is dropped) and waits for the writer
    // to let go.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Hands the file, with the time now, to the writer on the blocking pool and returns at once:
    // it never waits for the disk. Rows are written in the order they were recorded.
    void record(SavedFile file);
    // Entries whose title contains `title_query` (ignoring ASCII case; all for an empty one) and
    // whose source is exactly `source` (any for an empty one), newest first, at most
    // `max_entries`; every file recorded before the call is among them. Blocks on the disk.
    std::vector<HistoryEntry> entries(std::string_view title_query, std::string_view source);
    // Removes an entry: whether it was there. Blocks on the disk.
    bool remove(std::int64_t id);
    // Writes every file recorded before the call. Blocks on the disk.
    void flush();

  private:
    struct RetryTimer;

    // The open database, opened at the first call (again at a later call while a lock kept it
    // from opening); null when the history is off or locked. Called with `connection_mutex_`
    // held.
    HistoryDatabase* database();
    // Writes the recorded files waiting, with `connection_mutex_` held; those a lock held up wait
    // again, before any recorded meanwhile.
    void write_waiting(HistoryDatabase& database);
    // Writes what waits: whether a lock held it up.
    bool write_all_waiting();
    // The writer's work on the blocking pool: writes until nothing waits, or, held up by a lock,
    // sets itself to try again later.
    void write_in_background();
    // Sets the writer to try again after the current delay, and doubles the delay. Called with
    // `waiting_mutex_` held.
    void retry_later();

    const std::filesystem::path file_;
    const std::chrono::milliseconds busy_timeout_;
    std::atomic<bool> off_;

    std::mutex connection_mutex_;
    bool opened_ = false;
    bool locked_ = false;  // the last open or write was held up by a lock
    std::unique_ptr<HistoryDatabase> database_;

    std::mutex waiting_mutex_;
    std::condition_variable writer_done_;
    std::deque<RecordedFile> waiting_;
    // A writer is posted or set to try again; it is until nothing waits.
    bool writer_posted_ = false;
    bool closing_ = false;
    std::chrono::seconds retry_delay_ = first_retry_delay;
    std::unique_ptr<RetryTimer> retry_;
};

}  // namespace harvelo
