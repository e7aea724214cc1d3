/*
 * Turns a domain into the ASCII form used in URLs. Pure ASCII input takes a short path that only
 * lowercases it, and the rest goes through ICU with one converter shared by the whole process.
 * Both paths end in the same checks for an empty result and for forbidden characters.
 */
#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

#include "base/text.hpp"

namespace harvelo {
namespace {

// Errors that UTS 46 reports only for the checks URLs switch off.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The converter is immutable once opened and safe to share between threads.
const UIDNA* uts46() {
    // Opened on the first call, and the outcome is kept: if the open fails, later calls get null
    // as well, which uts46_to_ascii answers with no result.
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
        return std::unique_ptr<UIDNA, IdnaCloser>(uidna_openUTS46(options, &status));
    }();
    return idna.get();
}

bool is_forbidden_domain_code_point(unsigned char c) {
    static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
    // Control characters are caught by range, so the list holds just the printable ones. It
    // includes "%", so an escape left over after decoding fails the domain.
    return c <= 0x1F || c == 0x7F || kForbidden.find(static_cast<char>(c)) != kForbidden.npos;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    // A first guess at the size: a domain of 10 bytes gets 104. If that is too small, ICU reports
    // the length it needs and the second attempt uses exactly that.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset on each attempt, because ICU functions return at once when the status they are
        // given already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // ICU reports bad labels in `info.errors` while `status` still shows success, so both must
        // be looked at.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
    // ASCII domains are only lowercased, whatever UTS 46 would say about their labels: browsers
    // accept them so, invalid Punycode included.
    auto result = is_ascii(utf8_domain) ? std::optional(ascii_lowercase(utf8_domain))
                                        : uts46_to_ascii(utf8_domain);
    // The result can be empty though the input was not, as with a domain made only of soft
    // hyphens, which the mapping drops.
    if (!result || result->empty()) return std::nullopt;
    // The result is checked rather than the input, since the mapping can produce forbidden
    // characters: the fullwidth slash U+FF0F becomes "/".
    if (std::any_of(result->begin(), result->end(), [](char c) {
            return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    return result;
}

}  // namespace harvelo
