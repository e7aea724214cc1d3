#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <openssl/evp.h>

namespace harvelo {

// libcurl, libcrypto and libarchive are loaded when an update first needs them, not linked into
// the service: linked, libcurl and its thirty-odd dependencies would more than double the
// resident memory of a service that never updates anything, and libarchive brings as many.

struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
};

struct CryptoLibrary {
    decltype(&EVP_MD_CTX_new) md_ctx_new;
    decltype(&EVP_MD_CTX_free) md_ctx_free;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) digest_init;
    decltype(&EVP_DigestUpdate) digest_update;
    decltype(&EVP_DigestFinal_ex) digest_final;
};

struct ArchiveLibrary {
    decltype(&archive_read_new) read_new;
    decltype(&archive_read_support_format_zip) support_format_zip;
    decltype(&archive_read_open_filename) open_filename;
    decltype(&archive_read_next_header) next_header;
    decltype(&archive_read_data) read_data;
    decltype(&archive_read_free) read_free;
    decltype(&archive_error_string) error_string;
    decltype(&archive_entry_pathname) entry_pathname;
    decltype(&archive_entry_filetype) entry_filetype;
};

// The library's functions, loaded once (safe from any thread; libcurl's global set-up done), or
// nullptr when the library or one of its functions is missing.
const CurlLibrary* curl_library();
const CryptoLibrary* crypto_library();
const ArchiveLibrary* archive_library();

}  // namespace harvelo
