#pragma once

#include <QString>

#include <curl/curl.h>

namespace tessaro {

// The functions of libcurl the mail transport calls, opened when mail is first sent rather than
// at start (libcurl brings its TLS, Kerberos and LDAP libraries with it).
#define TESSARO_CURL_FUNCTIONS(X)                                                                  \
    X(curl_easy_cleanup)                                                                           \
    X(curl_easy_init)                                                                              \
    X(curl_easy_setopt)                                                                            \
    X(curl_easy_strerror)                                                                          \
    X(curl_global_init)                                                                            \
    X(curl_mime_addpart)                                                                           \
    X(curl_mime_data)                                                                              \
    X(curl_mime_encoder)                                                                           \
    X(curl_mime_filedata)                                                                          \
    X(curl_mime_filename)                                                                          \
    X(curl_mime_free)                                                                              \
    X(curl_mime_init)                                                                              \
    X(curl_mime_type)                                                                              \
    X(curl_multi_add_handle)                                                                       \
    X(curl_multi_cleanup)                                                                          \
    X(curl_multi_info_read)                                                                        \
    X(curl_multi_init)                                                                             \
    X(curl_multi_perform)                                                                          \
    X(curl_multi_poll)                                                                             \
    X(curl_multi_remove_handle)                                                                    \
    X(curl_slist_append)                                                                           \
    X(curl_slist_free_all)

struct CurlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, not an expression
#define TESSARO_CURL_MEMBER(name) decltype(&::name) name{nullptr};
    TESSARO_CURL_FUNCTIONS(TESSARO_CURL_MEMBER)
#undef TESSARO_CURL_MEMBER

    // libcurl, opened and set up (curl_global_init) at the first call; null where it cannot
    // be, and `why` then says why.
    static const CurlLibrary* get(QString* why);
};

} // namespace tessaro
