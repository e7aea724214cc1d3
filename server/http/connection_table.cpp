/*
 * Holds weak references to entries that the connections own, so a connection leaves the table by
 * dropping its entry. Dead entries are swept out only while looking for the idlest one.
 */
#include "http/connection_table.hpp"

namespace harvelo::http {

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::add(std::function<void()> close) {
    auto entry = std::make_shared<Entry>(std::move(close));
    const std::scoped_lock lock{mutex_};
    entries_.push_back(entry);
    return entry;
}

void ConnectionTable::make_room(std::size_t limit) {
    std::shared_ptr<Entry> idlest;
    {
        const std::scoped_lock lock{mutex_};
        std::size_t live = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto entry = it->lock();
            if (!entry) {
                it = entries_.erase(it);
                continue;
            }
            if (entry->closing()) {  // on its way out already
                ++it;
                continue;
            }
            // Closing entries do not count: of 5, with 2 closing, live is 3.
            ++live;
            if (!idlest || entry->last_moved() < idlest->last_moved()) idlest = std::move(entry);
            ++it;
        }
        if (live < limit || !idlest) return;
    }
    // Called after the lock is released, so the callback may use the table without deadlock.
    idlest->close();
}

}  // namespace harvelo::http
