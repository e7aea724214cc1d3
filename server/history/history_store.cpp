/*
 * Takes saved files without making the caller wait for the disk, and writes them from the blocking
 * pool. record puts rows in waiting_ and posts a writer unless one is pending; that writer drains
 * the queue, and after a lock it waits on a timer with a growing delay. entries and remove first
 * write what waits, on the caller's thread. connection_mutex_ guards the database and
 * waiting_mutex_ the queue and the writer's state; where both are held, connection_mutex_ is taken
 * first, and the reverse order could deadlock.
 */
#include "history/history_store.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <iterator>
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

// The writer's next try after a lock held it up, on the blocking pool. Used only with
// `waiting_mutex_` held, so that it is never used from two threads at once.
struct HistoryStore::RetryTimer {
    boost::asio::steady_timer timer{blocking_pool()};
};

// Opens nothing: the file is opened on first use, in database(). An empty path turns the history
// off from the start.
HistoryStore::HistoryStore(std::filesystem::path database, std::chrono::milliseconds busy_timeout)
    : file_{std::move(database)},
      busy_timeout_{busy_timeout},
      off_{file_.empty()},
      retry_{std::make_unique<RetryTimer>()} {}

HistoryStore::~HistoryStore() {
    flush();
    std::unique_lock lock{waiting_mutex_};
    // Set under the mutex the writer holds when it checks it, so no new retry starts after the
    // cancel. The wait is needed because the writer and the timer's handler use `this`; it
    // releases the mutex so that they can finish.
    closing_ = true;
    retry_->timer.cancel();
    writer_done_.wait(lock, [this] { return !writer_posted_; });
    if (!waiting_.empty()) {
        log_line("The history could not record " + std::to_string(waiting_.size()) +
                 " saved files before the service ended.");
    }
}

void HistoryStore::record(SavedFile file) {
    if (off_) return;
    try {
        // The time is taken now, not at the write, so a row held up by a lock keeps the moment it
        // was saved.
        RecordedFile row{std::move(file), unix_seconds_now()};
        const std::scoped_lock lock{waiting_mutex_};
        if (waiting_.size() >= max_waiting_rows) {
            log_line("The history could not record a saved file: too many wait to be written.");
            return;
        }
        waiting_.push_back(std::move(row));
        if (writer_posted_) return;
        // One writer at a time: it writes until nothing waits, so rows keep their order.
        boost::asio::post(blocking_pool(), [this] { write_in_background(); });
        // Set after the post, so that if posting throws the flag stays false and the next record
        // posts a writer. The new writer cannot clear it too early, as it needs the mutex held
        // here.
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
        // Lets the list include files recorded a moment ago. If a lock holds the write up, the
        // rows go back to the queue and the read still goes ahead.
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

void HistoryStore::flush() { (void)write_all_waiting(); }

bool HistoryStore::write_all_waiting() {
    try {
        const std::scoped_lock lock{connection_mutex_};
        if (auto* database = this->database()) write_waiting(*database);
        return locked_;
    } catch (const std::exception& error) {
        log_line(std::string{"The history could not be written: "} + error.what());
        return false;
    }
}

// Needs connection_mutex_ held. Null means one of two things: locked, where opened_ stays false
// and the next call tries again, or off, which is final. While locked, off_ stays false, so record
// goes on queuing.
HistoryDatabase* HistoryStore::database() {
    if (!opened_) {
        std::expected<HistoryDatabase, Unopened> opened = std::unexpected(Unopened::off);
        if (!off_) opened = HistoryDatabase::open(file_, busy_timeout_);
        locked_ = !opened && opened.error() == Unopened::locked;
        opened_ = !locked_;
        if (opened) database_ = std::make_unique<HistoryDatabase>(std::move(*opened));
        off_ = database_ == nullptr && !locked_;
    }
    if (off_) {
        // Off: what was recorded before that was known goes.
        const std::scoped_lock lock{waiting_mutex_};
        waiting_.clear();
    }
    return database_.get();
}

void HistoryStore::write_waiting(HistoryDatabase& database) {
    std::vector<RecordedFile> rows;
    {
        // The rows are taken out under the mutex and written without it, so record does not wait
        // for the disk or the busy timeout.
        const std::scoped_lock lock{waiting_mutex_};
        rows.assign(std::make_move_iterator(waiting_.begin()),
                    std::make_move_iterator(waiting_.end()));
        waiting_.clear();
    }
    if (rows.empty()) return;
    locked_ = database.insert(rows) == WriteEnd::locked;
    // Rows that failed for a reason other than a lock are not queued again; insert has logged
    // them.
    if (!locked_) return;
    const std::scoped_lock lock{waiting_mutex_};
    // Back at the front, as ids follow the order of writing: if A and B were held up and C came
    // meanwhile, the queue is A, B, C.
    waiting_.insert(waiting_.begin(), std::make_move_iterator(rows.begin()),
                    std::make_move_iterator(rows.end()));
    // Those recorded meanwhile beyond the bound go, the newest first.
    while (waiting_.size() > max_waiting_rows) waiting_.pop_back();
}

void HistoryStore::write_in_background() {
    while (true) {
        const bool held_up = write_all_waiting();
        const std::scoped_lock lock{waiting_mutex_};
        // The queue is checked and the flag cleared under one lock, so a row recorded at this
        // moment is either seen here or finds the flag false and posts a new writer.
        if (waiting_.empty() || closing_) {
            retry_delay_ = first_retry_delay;
            writer_posted_ = false;
            writer_done_.notify_all();
            return;
        }
        // The mutex is still held, as the timer requires. writer_posted_ stays true during the
        // delay, so record starts no second writer.
        if (held_up) return retry_later();
    }
}

void HistoryStore::retry_later() {
    retry_->timer.expires_after(retry_delay_);
    // The delay just used is doubled for the next time, up to the longest; write_in_background
    // sets it back once the queue is empty.
    retry_delay_ = std::min(retry_delay_ * 2, longest_retry_delay);
    retry_->timer.async_wait([this](const boost::system::error_code& error) {
        if (error != boost::asio::error::operation_aborted) return write_in_background();
        // Cancelled as the store goes: what still waits is dropped there.
        const std::scoped_lock lock{waiting_mutex_};
        writer_posted_ = false;
        writer_done_.notify_all();
    });
}

}  // namespace harvelo
