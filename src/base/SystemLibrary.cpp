/*
 * Loads a shared library at run time and looks up its functions by name, keeping the first failure
 * as text in m_error, which is what ok() tests.
 */
#include "base/SystemLibrary.h"

#include <dlfcn.h>

namespace tessaro {

SystemLibrary::SystemLibrary(const char* soname, const QString& purpose)
    : m_soname{soname}, m_purpose{purpose}
{
    // RTLD_LOCAL: its symbols stay out of the way of any other copy a plug-in may load.
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_error =
            QStringLiteral("The %1 library %2 cannot be loaded (%3).")
                .arg(m_purpose, QString::fromUtf8(m_soname), QString::fromLocal8Bit(dlerror()));
}

void* SystemLibrary::find(const char* name)
{
    // The constructor has already recorded why the load failed, and that reason stays.
    if (!m_handle)
        return nullptr;
    dlerror();
    void* function = dlsym(m_handle, name);
    // Only the first missing name is reported; later ones still return null.
    if (!function && m_error.isEmpty())
        m_error = QStringLiteral("The %1 library %2 has no function %3: it is not the version "
                                 "the program was built for.")
                      .arg(m_purpose, QString::fromUtf8(m_soname), QString::fromLatin1(name));
    return function;
}

} // namespace tessaro
