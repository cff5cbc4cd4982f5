#include "net/CurlLibrary.h"

#include "base/SystemLibrary.h"

namespace tessaro {

const CurlLibrary* CurlLibrary::get(QString* why)
{
    struct Loaded {
        SystemLibrary library{TESSARO_CURL_SONAME, QStringLiteral("mail")};
        CurlLibrary functions;
        Loaded()
        {
#define TESSARO_CURL_BIND(name) library.bind(functions.name, #name);
            TESSARO_CURL_FUNCTIONS(TESSARO_CURL_BIND)
#undef TESSARO_CURL_BIND
            if (library.ok())
                functions.curl_global_init(CURL_GLOBAL_DEFAULT);
        }
    };
    static const Loaded loaded;
    if (loaded.library.ok())
        return &loaded.functions;
    if (why)
        *why = loaded.library.error();
    return nullptr;
}

} // namespace tessaro
