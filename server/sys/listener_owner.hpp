#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace harvelo {

// The user ids of the sockets that listen on local TCP port `port`, on any address, IPv4 and IPv6,
// as the kernel lists them in /proc/net/tcp and /proc/net/tcp6. Empty when there are none or the
// lists cannot be read.
std::vector<uid_t> listener_uids(std::uint16_t port);

// The same from the text of one such list: rows whose state is 0A (listening) and whose local
// address ends in `port` (hexadecimal), their uid column.
std::vector<uid_t> listener_uids_in(std::string_view table, std::uint16_t port);

}  // namespace harvelo
