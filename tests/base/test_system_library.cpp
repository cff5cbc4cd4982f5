// The libraries only unpacking, mail and printing use are opened when first needed: the program
// does not link them, and where one cannot be opened the feature says so and nothing is lost.
#include "base/SystemLibrary.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace tessaro;

namespace {

// Runs a program to its end and returns its standard output followed by its error output. An empty
// string therefore means that it printed nothing at all. The exit code is given only when code is
// not null.
QString run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
            int* code = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Covers a program that cannot be started as well as one that takes over 20 seconds. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(p.waitForFinished(20000)) << program.toStdString();
    if (code)
        *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

TEST(SystemLibraryTest, FindsTheFunctionsOfALibraryAndTellsWhatIsMissing)
{
    SystemLibrary c("libc.so.6", QStringLiteral("C"));
    // Taking the type from the real declaration lets the compiler check the call through the
    // pointer.
    decltype(&std::strlen) length = nullptr;
    c.bind(length, "strlen");
    ASSERT_TRUE(c.ok()) << c.error().toStdString();
    EXPECT_EQ(length("four"), 4U);

    void (*absent)() = nullptr;
    // A function that is not found turns ok() false for the whole object, although the library
    // itself was loaded and "strlen" was bound before.
    c.bind(absent, "tessaro_no_such_function");
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(c.error(), QStringLiteral("The C library libc.so.6 has no function "
                                        "tessaro_no_such_function: it is not the version the "
                                        "program was built for."));

    // Here the library is what is missing, so ok() is false before anything is bound.
    SystemLibrary none("libtessaro-absent.so.7", QStringLiteral("ZIP"));
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.error().startsWith(
        QStringLiteral("The ZIP library libtessaro-absent.so.7 cannot be loaded (")))
        << none.error().toStdString();
    // This part is the system loader's own text, passed on inside the message.
    EXPECT_TRUE(none.error().contains(QStringLiteral("cannot open shared object file")))
        << none.error().toStdString();
}

TEST(SystemLibraryTest, TheProgramLinksNeitherThePrintServerNorTheMailNorTheZipLibrary)
{
    // Starts as -1, so the check for 0 below needs a real exit code.
    int code = -1;
    const QString dynamic = run(QStringLiteral("objdump"), {"-p", TRXW_PATH},
                                QProcessEnvironment::systemEnvironment(), &code);
    ASSERT_EQ(code, 0) << dynamic.toStdString();
    // Proves that the spacing matches what objdump prints. Without this, a different layout would
    // let the checks below pass without finding anything.
    ASSERT_TRUE(dynamic.contains(QStringLiteral("NEEDED               libQt6Widgets.so.6")))
        << dynamic.toStdString();
    // Only the start of the name is compared, so any version of these libraries is caught.
    for (const char* library : {"libcups", "libcurl", "libzip"})
        EXPECT_FALSE(
            dynamic.contains(QStringLiteral("NEEDED               ") + QLatin1String(library)))
            << library << " is linked:\n"
            << dynamic.toStdString();
}

TEST(SystemLibraryTest, AnImportFromASpreadsheetWithoutAUsableZipLibrarySaysSoAndAddsNothing)
{
    QTemporaryDir dir;
    const auto f = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };
    QStringList names;
    for (int t = 1; t <= 40; ++t)
        names << QStringLiteral("Topic %1").arg(t);
    test::writeBytes(f("names.txt"), names.join('\n').toUtf8() + '\n');
    // Both preparing commands must print nothing, and they run in the normal environment, before
    // the damaged library exists.
    ASSERT_EQ(run(TRXDB_PATH, {"template", f("datafile.exp"), f("names.txt")}), QString());
    ASSERT_EQ(run(TRXDB_PATH, {"create", f("db"), f("datafile.exp")}), QString());
    // Holds no sheet, so the import could not succeed in any case; the message checked below shows
    // that it stopped at the library.
    test::makeZip(f("cards.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}});
    const QByteArray before = test::readBytes(f("db/datafile.dat"));

    // A damaged copy of libzip found first, as a broken installation would have it.
    QDir().mkpath(f("lib"));
    test::writeBytes(f("lib/" TESSARO_ZIP_SONAME), "not a library");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Has to be set for the child process, whose loader reads it at start and searches this folder
    // before the system's own.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), f("lib"));
    int code = 0;
    const QString out =
        run(TRXDB_PATH, {"import", "--format", "ods", f("db"), f("cards.ods")}, env, &code);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(
        out.contains(QStringLiteral("The ZIP library " TESSARO_ZIP_SONAME " cannot be loaded (")))
        << out.toStdString();
    // The question file is unchanged to the last byte, so the failure came before any record was
    // added.
    EXPECT_EQ(test::readBytes(f("db/datafile.dat")), before);
}
