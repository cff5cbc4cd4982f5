#pragma once

#include <QByteArray>
#include <QString>

namespace tessaro {

// A library of the system opened when a feature first needs it (printing, mail, unpacking),
// so that the program's start neither loads nor links it and the libraries it brings. Once
// opened it stays loaded until the program ends.
class SystemLibrary
{
public:
    // Opens `soname`; `purpose` names the library in messages ("ZIP", "mail", "printing").
    SystemLibrary(const char* soname, const QString& purpose);

    // Sets `function` to the library's function `name`; a missing one makes the library fail.
    template <class Function> void bind(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(find(name));
    }

    // True when the library and every function bound so far were found.
    bool ok() const { return m_error.isEmpty(); }
    // Why the library cannot be used, for the message of the feature that needed it.
    const QString& error() const { return m_error; }

private:
    void* find(const char* name);

    void* m_handle{nullptr};
    QByteArray m_soname;
    QString m_purpose;
    QString m_error;
};

// The table of a library's functions, the library opened and the table bound (bind(library,
// table)) at the first call, once for the program; null where the library cannot be used,
// `why` then saying why. Each Table type names one library.
template <class Table, class Bind>
const Table* openLibraryOnce(const char* soname, const QString& purpose, QString* why, Bind bind)
{
    struct Loaded {
        SystemLibrary library;
        Table functions{};
        Loaded(const char* name, const QString& what, Bind& bindAll) : library{name, what}
        {
            bindAll(library, functions);
        }
    };
    static const Loaded loaded(soname, purpose, bind);
    if (loaded.library.ok())
        return &loaded.functions;
    if (why)
        *why = loaded.library.error();
    return nullptr;
}

} // namespace tessaro
