#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
// the history is off: recorded files are dropped and it reads as empty.
class HistoryStore {
  public:
    static constexpr std::chrono::milliseconds default_busy_timeout{5000};
    // The most entries one read gives: the newest ones.
    static constexpr std::size_t max_entries = 1000;

    // `database`: the history's file; empty, the history is off.
    explicit HistoryStore(std::filesystem::path database,
                          std::chrono::milliseconds busy_timeout = default_busy_timeout);
    // Writes what was recorded and waits for the writer to let go.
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
    // The open database, opened at the first call; null when the history is off. Called with
    // `connection_mutex_` held.
    HistoryDatabase* database();
    // Writes the recorded files waiting, with `connection_mutex_` held.
    void write_waiting(HistoryDatabase& database);
    // The writer's work on the blocking pool: writes until nothing waits.
    void write_in_background();

    const std::filesystem::path file_;
    const std::chrono::milliseconds busy_timeout_;
    std::atomic<bool> off_;

    std::mutex connection_mutex_;
    bool opened_ = false;
    std::unique_ptr<HistoryDatabase> database_;

    std::mutex waiting_mutex_;
    std::condition_variable writer_done_;
    std::vector<RecordedFile> waiting_;
    bool writer_posted_ = false;
};

}  // namespace harvelo
