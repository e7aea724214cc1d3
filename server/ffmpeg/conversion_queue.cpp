#include "conversion_queue.hpp"

#include <algorithm>
#include <thread>

namespace harvelo {

TurnQueue& conversion_queue() {
    // Never destroyed: jobs on threads that are not joined may still give their turns back.
    static auto* const queue = new TurnQueue{std::max(1u, std::thread::hardware_concurrency())};
    return *queue;
}

}  // namespace harvelo
