#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <stop_token>

#include "process/child_process.hpp"

namespace harvelo {

// Kills a child with its whole process group once `stop` is requested, at once when it already
// was. The request may come from any thread; the kill itself runs on `strand`, the strand on
// which the child is followed and collected, so it never races the child's collection (a
// collected child's process group id may already belong to another process). Made and dropped on
// that strand.
class KillOnStop {
  public:
    KillOnStop(const std::stop_token& stop, const boost::asio::any_io_executor& strand,
               ChildProcess& child);
    KillOnStop(const KillOnStop&) = delete;
    KillOnStop& operator=(const KillOnStop&) = delete;
    ~KillOnStop() { *child_ = nullptr; }

  private:
    struct Kill {
        boost::asio::any_io_executor strand;
        std::shared_ptr<ChildProcess*> child;
        void operator()() const;
    };

    std::shared_ptr<ChildProcess*> child_;
    std::stop_callback<Kill> callback_;
};

}  // namespace harvelo
