#include "history/history_store.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "base/log.hpp"
#include "history/history_database.hpp"
#include "lifecycle/blocking_work.hpp"

namespace harvelo {
namespace {

std::int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HistoryStore::HistoryStore(std::filesystem::path database, std::chrono::milliseconds busy_timeout)
    : file_{std::move(database)}, busy_timeout_{busy_timeout}, off_{file_.empty()} {}

HistoryStore::~HistoryStore() {
    flush();
    std::unique_lock lock{waiting_mutex_};
    writer_done_.wait(lock, [this] { return !writer_posted_; });
}

void HistoryStore::record(SavedFile file) {
    if (off_) return;
    try {
        RecordedFile row{std::move(file), unix_seconds_now()};
        const std::scoped_lock lock{waiting_mutex_};
        waiting_.push_back(std::move(row));
        if (writer_posted_) return;
        // One writer at a time: it writes until nothing waits, so rows keep their order.
        boost::asio::post(blocking_pool(), [this] { write_in_background(); });
        writer_posted_ = true;
    } catch (const std::exception& error) {
        log_line(std::string{"The history could not record a saved file: "} + error.what());
    }
}

std::vector<HistoryEntry> HistoryStore::entries(std::string_view title_query,
                                                std::string_view source) {
    try {
        const std::scoped_lock lock{connection_mutex_};
        auto* database = this->database();
        if (database == nullptr) return {};
        write_waiting(*database);
        auto found = database->select(title_query, source, max_entries);
        return found ? std::move(*found) : std::vector<HistoryEntry>{};
    } catch (const std::exception& error) {
        log_line(std::string{"The history could not be read: "} + error.what());
        return {};
    }
}

bool HistoryStore::remove(std::int64_t id) {
    try {
        const std::scoped_lock lock{connection_mutex_};
        auto* database = this->database();
        if (database == nullptr) return false;
        write_waiting(*database);
        return database->remove(id);
    } catch (const std::exception& error) {
        log_line(std::string{"The history could not remove an entry: "} + error.what());
        return false;
    }
}

void HistoryStore::flush() {
    try {
        const std::scoped_lock lock{connection_mutex_};
        if (auto* database = this->database()) write_waiting(*database);
    } catch (const std::exception& error) {
        log_line(std::string{"The history could not be written: "} + error.what());
    }
}

HistoryDatabase* HistoryStore::database() {
    if (!opened_) {
        opened_ = true;
        if (auto opened = off_ ? std::nullopt : HistoryDatabase::open(file_, busy_timeout_)) {
            database_ = std::make_unique<HistoryDatabase>(std::move(*opened));
        }
        off_ = database_ == nullptr;
    }
    if (database_ == nullptr) {
        // Off: what was recorded before that was known goes.
        const std::scoped_lock lock{waiting_mutex_};
        waiting_.clear();
    }
    return database_.get();
}

void HistoryStore::write_waiting(HistoryDatabase& database) {
    std::vector<RecordedFile> rows;
    {
        const std::scoped_lock lock{waiting_mutex_};
        rows.swap(waiting_);
    }
    if (!rows.empty()) (void)database.insert(rows);
}

void HistoryStore::write_in_background() {
    while (true) {
        flush();
        const std::scoped_lock lock{waiting_mutex_};
        if (waiting_.empty()) {
            writer_posted_ = false;
            writer_done_.notify_all();
            return;
        }
    }
}

}  // namespace harvelo
