#include "tools/loaded_libraries.hpp"

#include <dlfcn.h>

#include <optional>

namespace harvelo {
namespace {

// Loads `file` for good (it is never unloaded) and gives a way to look up its functions.
class Library {
  public:
    explicit Library(const char* file) : handle_{dlopen(file, RTLD_NOW | RTLD_LOCAL)} {}
    bool loaded() const { return handle_ != nullptr; }

    // Sets `function` to the library's `name`; false when it has none.
    template <class Function>
    bool find(Function& function, const char* name) const {
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        return function != nullptr;
    }

  private:
    void* handle_;
};

std::optional<CurlLibrary> load_curl() {
    const Library library{"libcurl.so.4"};
    CurlLibrary curl{};
    if (!library.loaded() || !library.find(curl.global_init, "curl_global_init") ||
        !library.find(curl.easy_init, "curl_easy_init") ||
        !library.find(curl.easy_setopt, "curl_easy_setopt") ||
        !library.find(curl.easy_perform, "curl_easy_perform") ||
        !library.find(curl.easy_getinfo, "curl_easy_getinfo") ||
        !library.find(curl.easy_strerror, "curl_easy_strerror") ||
        !library.find(curl.easy_cleanup, "curl_easy_cleanup") ||
        curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::nullopt;
    }
    return curl;
}

std::optional<CryptoLibrary> load_crypto() {
    const Library library{"libcrypto.so.3"};
    CryptoLibrary crypto{};
    if (!library.loaded() || !library.find(crypto.md_ctx_new, "EVP_MD_CTX_new") ||
        !library.find(crypto.md_ctx_free, "EVP_MD_CTX_free") ||
        !library.find(crypto.sha256, "EVP_sha256") ||
        !library.find(crypto.digest_init, "EVP_DigestInit_ex") ||
        !library.find(crypto.digest_update, "EVP_DigestUpdate") ||
        !library.find(crypto.digest_final, "EVP_DigestFinal_ex")) {
        return std::nullopt;
    }
    return crypto;
}

}  // namespace

const CurlLibrary* curl_library() {
    static const std::optional<CurlLibrary> curl = load_curl();
    return curl ? &*curl : nullptr;
}

const CryptoLibrary* crypto_library() {
    static const std::optional<CryptoLibrary> crypto = load_crypto();
    return crypto ? &*crypto : nullptr;
}

}  // namespace harvelo
