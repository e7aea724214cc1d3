/*
 * Opens three shared libraries at run time and hands out tables of pointers to their functions.
 * Each public accessor keeps its table in a function-local static, so the loader runs on the first
 * call and its result, success or failure, stands for the rest of the process. A loader gives a
 * table only when the library and each function it asks for were found, so callers need one null
 * check and none per function.
 */
#include "tools/loaded_libraries.hpp"

#include <dlfcn.h>

#include <optional>

namespace harvelo {
namespace {

// Loads `file` for good (it is never unloaded) and gives a way to look up its functions.
class Library {
  public:
    // RTLD_NOW resolves the library's symbols here, so an unresolved one gives a null handle
    // instead of ending the process in a later call. The pointers found outlive this object, so it
    // must not close the handle when it is destroyed.
    explicit Library(const char* file) : handle_{dlopen(file, RTLD_NOW | RTLD_LOCAL)} {}
    bool loaded() const { return handle_ != nullptr; }

    // Sets `function` to the library's `name`; false when it has none.
    template <class Function>
    bool find(Function& function, const char* name) const {
        // On Linux a null handle is RTLD_DEFAULT and would search the whole process, so loaded()
        // has to be checked first, as the loaders do.
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        return function != nullptr;
    }

  private:
    void* handle_;
};

std::optional<CurlLibrary> load_curl() {
    const Library library{"libcurl.so.4"};
    CurlLibrary curl{};
    // The chain stops at the first failure, so global_init, called last, runs only through a
    // pointer that was found and only when the table is complete.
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

std::optional<ArchiveLibrary> load_archive() {
    const Library library{"libarchive.so.13"};
    ArchiveLibrary archive{};
    if (!library.loaded() || !library.find(archive.read_new, "archive_read_new") ||
        !library.find(archive.support_format_zip, "archive_read_support_format_zip") ||
        !library.find(archive.open_filename, "archive_read_open_filename") ||
        !library.find(archive.next_header, "archive_read_next_header") ||
        !library.find(archive.read_data, "archive_read_data") ||
        !library.find(archive.read_free, "archive_read_free") ||
        !library.find(archive.error_string, "archive_error_string") ||
        !library.find(archive.entry_pathname, "archive_entry_pathname") ||
        !library.find(archive.entry_filetype, "archive_entry_filetype")) {
        return std::nullopt;
    }
    return archive;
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

namespace harvelo {

const ArchiveLibrary* archive_library() {
    static const std::optional<ArchiveLibrary> archive = load_archive();
    return archive ? &*archive : nullptr;
}

}  // namespace harvelo
