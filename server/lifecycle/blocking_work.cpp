#include "lifecycle/blocking_work.hpp"

namespace harvelo {

boost::asio::thread_pool& blocking_pool() {
    // Never destroyed: its threads may still be at work while the process ends.
    static auto* const pool = new boost::asio::thread_pool{blocking_threads};
    return *pool;
}

}  // namespace harvelo
