/*
 * Fills a CurlLibrary with libcurl's functions, each looked up by its own name through
 * openLibraryOnce.
 */
#include "net/CurlLibrary.h"

#include "base/SystemLibrary.h"

namespace tessaro {

const CurlLibrary* CurlLibrary::get(QString* why)
{
    return openLibraryOnce<CurlLibrary>(TESSARO_CURL_SONAME, QStringLiteral("mail"), why,
                                        [](SystemLibrary& library, CurlLibrary& functions) {
#define TESSARO_CURL_BIND(name) library.bind(functions.name, #name);
                                            // curl_global_init is itself called through a pointer
                                            // bound here, so it must wait until library.ok()
                                            // holds.
                                            TESSARO_CURL_FUNCTIONS(TESSARO_CURL_BIND)
#undef TESSARO_CURL_BIND
                                            if (library.ok())
                                                functions.curl_global_init(CURL_GLOBAL_DEFAULT);
                                        });
}

} // namespace tessaro
