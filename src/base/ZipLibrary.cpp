#include "base/ZipLibrary.h"

#include "base/SystemLibrary.h"

namespace tessaro {

const ZipLibrary* ZipLibrary::get(QString* why)
{
    struct Loaded {
        SystemLibrary library{TESSARO_ZIP_SONAME, QStringLiteral("ZIP")};
        ZipLibrary functions;
        Loaded()
        {
#define TESSARO_ZIP_BIND(name) library.bind(functions.name, #name);
            TESSARO_ZIP_FUNCTIONS(TESSARO_ZIP_BIND)
#undef TESSARO_ZIP_BIND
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
