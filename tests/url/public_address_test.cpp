#include "url/public_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace harvelo {
namespace {

struct Case {
    std::string_view text;
    std::optional<std::string_view> href;  // nothing: refused
};

TEST(PublicHttpsAddress, KeepsPublicHttpsAndRefusesLocalOrPlainAddresses) {
    const Case cases[] = {
        {"https://i.ytimg.com/vi/x/hqdefault.jpg", "https://i.ytimg.com/vi/x/hqdefault.jpg"},
        {"HTTPS://Example.COM:443/a b.jpg", "https://example.com/a%20b.jpg"},
        {"https://8.8.8.8/t.jpg", "https://8.8.8.8/t.jpg"},
        {"https://[2001:4860::8888]/t.jpg", "https://[2001:4860::8888]/t.jpg"},
        {"https://[::ffff:8.8.8.8]/t.jpg", "https://[::ffff:808:808]/t.jpg"},
        // Not https, or not an address at all.
        {"http://example.com/t.jpg", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"//example.com/t.jpg", std::nullopt},
        {"https://", std::nullopt},
        // Names of this machine.
        {"https://localhost/t.jpg", std::nullopt},
        {"https://LOCALHOST./t.jpg", std::nullopt},
        {"https://printer.localhost:631/", std::nullopt},
        // Loopback, in every spelling a URL parser reads as it.
        {"https://127.0.0.1:18080/health", std::nullopt},
        {"https://0x7f.1/health", std::nullopt},
        {"https://2130706433/", std::nullopt},
        {"https://[::1]:18080/", std::nullopt},
        {"https://[::ffff:127.0.0.1]/", std::nullopt},
        {"https://[::127.0.0.1]/", std::nullopt},
        {"https://0.0.0.0/", std::nullopt},
        {"https://[::]/", std::nullopt},
        // Private, shared, link-local and other networks that are not the internet.
        {"https://10.1.2.3/", std::nullopt},
        {"https://172.16.0.1/", std::nullopt},
        {"https://172.31.255.255/", std::nullopt},
        {"https://192.168.1.1/", std::nullopt},
        {"https://100.64.0.1/", std::nullopt},
        {"https://169.254.169.254/latest/meta-data", std::nullopt},
        {"https://224.0.0.1/", std::nullopt},
        {"https://255.255.255.255/", std::nullopt},
        {"https://[fd00::1]/", std::nullopt},
        {"https://[fe80::1]/", std::nullopt},
        {"https://[ff02::1]/", std::nullopt},
        // The neighbours of refused networks stay public.
        {"https://172.32.0.1/", "https://172.32.0.1/"},
        {"https://100.128.0.1/", "https://100.128.0.1/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto href = public_https_address(c.text);
        ASSERT_EQ(href.has_value(), c.href.has_value());
        if (href) {
            EXPECT_EQ(*href, *c.href);
        }
    }
}

}  // namespace
}  // namespace harvelo
