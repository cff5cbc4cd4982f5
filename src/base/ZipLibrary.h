/*
 * Holds libzip's functions as a table of pointers, filled at run time. One macro list names the
 * functions and is expanded twice: here into the members, and in ZipLibrary::get() into the
 * lookups that fill them. A name added to the list therefore gets both its pointer and its lookup,
 * and also becomes required: if the installed library lacks it, get() gives no table at all.
 */
#pragma once

#include <QString>

#include <zip.h>

namespace tessaro {

// The functions of libzip the program calls, opened when an archive or a spreadsheet is first
// read rather than at start.
#define TESSARO_ZIP_FUNCTIONS(X)                                                                   \
    X(zip_discard)                                                                                 \
    X(zip_error_code_zip)                                                                          \
    X(zip_error_fini)                                                                              \
    X(zip_error_init_with_code)                                                                    \
    X(zip_error_strerror)                                                                          \
    X(zip_fclose)                                                                                  \
    X(zip_file_get_external_attributes)                                                            \
    X(zip_file_strerror)                                                                           \
    X(zip_fopen_index)                                                                             \
    X(zip_fread)                                                                                   \
    X(zip_get_error)                                                                               \
    X(zip_get_num_entries)                                                                         \
    X(zip_name_locate)                                                                             \
    X(zip_open)                                                                                    \
    X(zip_open_from_source)                                                                        \
    X(zip_source_free)                                                                             \
    X(zip_source_function_create)                                                                  \
    X(zip_stat)                                                                                    \
    X(zip_stat_index)                                                                              \
    X(zip_stat_init)                                                                               \
    X(zip_strerror)

// Each member has the name of the function it points to, so a call reads like the direct one with
// the table in front. The pointers are null in a table made by hand; one returned by get() has
// them all set.
struct ZipLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, not an expression
#define TESSARO_ZIP_MEMBER(name) decltype(&::name) name{nullptr};
    // decltype takes each pointer's type from the declaration in zip.h without referring to the
    // function at link time, and :: picks the global function over the member of the same name.
    TESSARO_ZIP_FUNCTIONS(TESSARO_ZIP_MEMBER)
#undef TESSARO_ZIP_MEMBER

    // libzip, opened at the first call; null where it cannot be, and `why` then says why.
    static const ZipLibrary* get(QString* why);
};

} // namespace tessaro
