/*
 * Finds which users own the listening sockets of a TCP port by reading the kernel's socket tables
 * as text. listener_uids loads the IPv4 and then the IPv6 table and joins what listener_uids_in
 * extracts from each. Uids are kept in row order, repeats included.
 */
#include "sys/listener_owner.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace harvelo {
namespace {

constexpr std::string_view listening_state = "0A";
// Columns of a row: sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when,
// retrnsmt, uid, ...
constexpr std::size_t local_address_column = 1;
constexpr std::size_t state_column = 3;
constexpr std::size_t uid_column = 7;

// The white-space separated columns of one row, up to the uid.
std::vector<std::string_view> columns(std::string_view row) {
    std::vector<std::string_view> found;
    // Stops after eight columns, as nothing beyond the uid is used. A short row gives fewer, so
    // callers must check the size before indexing.
    while (found.size() <= uid_column) {
        const auto start = row.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        row.remove_prefix(start);
        const auto end = std::min(row.find_first_of(" \t"), row.size());
        found.push_back(row.substr(0, end));
        row.remove_prefix(end);
    }
    return found;
}

// Whether "ADDRESS:PORT" (both in hexadecimal) has the port `port`.
bool has_port(std::string_view local_address, std::uint16_t port) {
    const auto colon = local_address.rfind(':');
    if (colon == std::string_view::npos) return false;
    // For "0100007F:1F90" the digits are 1F90, which is 8080. The whole text must parse, so
    // trailing characters mean no match.
    const auto digits = local_address.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.begin(), digits.end(), value, 16);
    return ec == std::errc{} && end == digits.end() && value == port;
}

}  // namespace

std::vector<uid_t> listener_uids_in(std::string_view table, std::uint16_t port) {
    std::vector<uid_t> uids;
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        const auto row = columns(table.substr(0, end));
        // The last row may lack a newline; the bound keeps the removal within the text and lets
        // the loop end.
        table.remove_prefix(std::min(end + 1, table.size()));
        // The size test comes first because the other two index the row. The heading row drops out
        // here too, its state column not being 0A.
        if (row.size() <= uid_column || row[state_column] != listening_state ||
            !has_port(row[local_address_column], port)) {
            continue;
        }
        uid_t uid = 0;
        const auto text = row[uid_column];
        const auto [last, ec] = std::from_chars(text.begin(), text.end(), uid);
        if (ec == std::errc{} && last == text.end()) uids.push_back(uid);
    }
    return uids;
}

std::vector<uid_t> listener_uids(std::uint16_t port) {
    std::vector<uid_t> uids;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in{table};
        // A table that could not be opened reads as empty text and adds no uids.
        const std::string text{std::istreambuf_iterator<char>{in}, {}};
        const auto found = listener_uids_in(text, port);
        uids.insert(uids.end(), found.begin(), found.end());
    }
    return uids;
}

}  // namespace harvelo
