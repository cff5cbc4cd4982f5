/*
 * Opens libzip through openLibraryOnce() and fills the table by name; a single missing function
 * makes get() return null.
 */
#include "base/ZipLibrary.h"

#include "base/SystemLibrary.h"

namespace tessaro {

const ZipLibrary* ZipLibrary::get(QString* why)
{
    return openLibraryOnce<ZipLibrary>(TESSARO_ZIP_SONAME, QStringLiteral("ZIP"), why,
                                       [](SystemLibrary& library, ZipLibrary& functions) {
// #name spells the lookup string from the same token that names the member.
#define TESSARO_ZIP_BIND(name) library.bind(functions.name, #name);
                                           TESSARO_ZIP_FUNCTIONS(TESSARO_ZIP_BIND)
#undef TESSARO_ZIP_BIND
                                       });
}

} // namespace tessaro
