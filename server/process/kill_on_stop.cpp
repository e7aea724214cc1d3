/*
 * Carries a stop request from whichever thread makes it to the strand, as a posted kill.
 */
#include "process/kill_on_stop.hpp"

#include <boost/asio/post.hpp>

namespace harvelo {

KillOnStop::KillOnStop(const std::stop_token& stop, const boost::asio::any_io_executor& strand,
                       ChildProcess& child)
    : child_{std::make_shared<ChildProcess*>(&child)}, callback_{stop, Kill{strand, child_}} {}

void KillOnStop::Kill::operator()() const {
    boost::asio::post(strand, [child = child]() {
        // Null once the KillOnStop is destroyed, so a kill still queued then does nothing.
        if (*child != nullptr) (*child)->kill();
    });
}

}  // namespace harvelo
