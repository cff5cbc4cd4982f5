// What a Linux system gets: manual pages that render cleanly, and a Debian package that holds
// the programs and their files and depends on the libraries they link.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The code starts at -1, so a result that was never filled in cannot pass for the success code 0.
struct ToolRun {
    int code{-1};
    QString out, err;
};

// Starts the program directly, without a command shell, so arguments need no quoting. An empty
// folder keeps the test's own working directory. The limit is one minute unless the caller gives
// more.
ToolRun run(const QString& program, const QStringList& args, const QString& folder = {},
            int timeoutMs = 60000)
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    // After a kill the second wait lets the process end before its output is read. ADD_FAILURE
    // marks the test as failed but does not return, so the caller still gets a ToolRun with
    // whatever was printed.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
    }
    // An exit code means nothing after a crash, so -1 takes its place and fails the callers'
    // comparison with 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The macro comes from the build and must expand to a string literal, as QStringLiteral needs one
// at compile time.
const QString buildDir = QStringLiteral(TESSARO_BUILD_DIR);

} // namespace

TEST(PackagingTest, ManualPagesRenderWithoutWarnings)
{
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        GTEST_SKIP() << "groff is not installed: the manual pages are not rendered";
    const struct {
        const char* page;
        const char* heading;
    } pages[] = {
        {"TRXW1-0.1", "TRXW1-0(1)"}, {"StartTRX.1", "STARTTRX(1)"}, {"trxdb.1", "TRXDB(1)"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const QString source = buildDir + QStringLiteral("/man/") + QLatin1String(p.page);
        // -ww: every warning, lines that cannot be broken among them.
        const ToolRun check = run(groff, {"-man", "-Tutf8", "-ww", "-z", source});
        EXPECT_EQ(check.code, 0);
        // Warnings alone need not change groff's exit code, so the error output has to be empty as
        // well.
        EXPECT_EQ(check.err, QString());
        // Run again without -z, which held back the page itself in the first run.
        const ToolRun shown = run(groff, {"-man", "-Tutf8", source});
        EXPECT_TRUE(shown.out.startsWith(QLatin1String(p.heading)))
            << shown.out.left(80).toStdString();
        EXPECT_TRUE(shown.out.contains(QStringLiteral("Tessaro " PROJECT_VERSION)));
    }
}

TEST(PackagingTest, TheAppStreamMetadataValidatesPedanticallyWithThisRelease)
{
    const QString metainfo = buildDir + QStringLiteral("/org.tessaro.Tessaro.metainfo.xml");
    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The text stops after the version's closing quote, so further attributes may follow in the
    // tag.
    EXPECT_TRUE(text.contains("<release version=\"" PROJECT_VERSION "\""));
    // No address on a domain reserved for examples, which no one can reach.
    EXPECT_FALSE(QString::fromUtf8(text).contains(
        QRegularExpression(QStringLiteral("example\\.(org|com|net)|\\.(invalid|example|test)\\b"))))
        << text.toStdString();
    // Looked up only now, so the two checks on the text run even where the tool is absent.
    const QString appstreamcli = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (appstreamcli.isEmpty())
        GTEST_SKIP() << "appstreamcli is not installed: the metadata is not validated";
    const ToolRun validate = run(appstreamcli, {"validate", "--pedantic", "--no-net", metainfo});
    EXPECT_EQ(validate.code, 0) << validate.out.toStdString() << validate.err.toStdString();
}

TEST(PackagingTest, TheDebianPackageHoldsTheProgramAndDependsOnItsLibraries)
{
    // The second tool is not called in this test; CPack needs it to work out the dependencies
    // checked below.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (dpkg-dev): no package is built";
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Runs in the build folder, where CPack finds its configuration, but writes the package to the
    // temporary folder, which is removed at the end. Packing gets three minutes.
    const ToolRun cpack =
        run(QStringLiteral(TESSARO_CPACK), {"-G", "DEB", "-B", out.path()}, buildDir, 180000);
    ASSERT_EQ(cpack.code, 0) << cpack.out.toStdString() << cpack.err.toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("tessaro_*.deb")});
    // Exactly one package is required, since everything below looks at the first entry.
    ASSERT_EQ(debs.size(), 1) << cpack.out.toStdString();
    const QString deb = out.filePath(debs.first());
    EXPECT_TRUE(debs.first().startsWith(QStringLiteral("tessaro_" PROJECT_VERSION "_")))
        << debs.first().toStdString();

    const ToolRun contents = run(QStringLiteral("dpkg-deb"), {"-c", deb});
    ASSERT_EQ(contents.code, 0) << contents.err.toStdString();
    QStringList files;
    for (const QString& line : contents.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Takes the text after the last space: a line ending in "0 2020-01-01 00:00
        // ./usr/bin/trxdb" gives "./usr/bin/trxdb". A path with a space in it would be cut to its
        // last piece and fail the next check.
        const QString path = line.section(QLatin1Char(' '), -1);
        EXPECT_TRUE(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")))
            << line.toStdString();
        files << path;
    }
    // Finds what is missing, not what is extra: a new file under usr passes until it is listed
    // here.
    for (const char* path :
         {"./usr/bin/TRXW1-0", "./usr/bin/StartTRX", "./usr/bin/trxdb",
          "./usr/share/tessaro/Trxw10.cmp", "./usr/share/tessaro/datafil.cmp",
          "./usr/share/tessaro/datafile.exp", "./usr/share/tessaro/trxw10a.rle",
          "./usr/share/tessaro/help/index.html",
          "./usr/share/applications/org.tessaro.Tessaro.desktop",
          "./usr/share/metainfo/org.tessaro.Tessaro.metainfo.xml",
          "./usr/share/icons/hicolor/scalable/apps/org.tessaro.Tessaro.svg",
          "./usr/share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png",
          "./usr/share/man/man1/TRXW1-0.1.gz", "./usr/share/man/man1/StartTRX.1.gz",
          "./usr/share/man/man1/trxdb.1.gz",
          "./usr/share/polkit-1/actions/org.tessaro.Tessaro.policy",
          "./usr/share/doc/tessaro/copyright", "./usr/share/doc/tessaro/changelog.gz"})
        EXPECT_TRUE(files.contains(QLatin1String(path))) << path;

    // Computed from the linked libraries: Qt 6 and libzip among them.
    const ToolRun depends = run(QStringLiteral("dpkg-deb"), {"-f", deb, "Depends"});
    ASSERT_EQ(depends.code, 0);
    // The name must stand at the start or after a comma and end at a space, comma or line end. So
    // libzip4 is found in "libzip4 (>= 1.7)" but not in "libzip4t64".
    for (const char* library : {"libqt6core6", "libqt6widgets6", "libqt6printsupport6", "libzip4"})
        EXPECT_TRUE(depends.out.contains(QRegularExpression(
            QStringLiteral("(^|, )") + QLatin1String(library) + QStringLiteral("[ ,\\n]"))))
            << library << " not in: " << depends.out.toStdString();

    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    // Returns instead of skipping, because the package has already been checked above and a skip
    // would hide that result.
    if (lintian.isEmpty()) {
        std::printf("lintian is not installed: the package is not checked by it\n");
        return;
    }
    const ToolRun lint =
        run(lintian, {"--fail-on", "error", "--tag-display-limit", "0", deb}, {}, 180000);
    EXPECT_EQ(lint.code, 0) << lint.out.toStdString() << lint.err.toStdString();
    // With MultilineOption the ^ matches at the start of each line; without it only the first line
    // of the output would be looked at.
    EXPECT_FALSE(lint.out.contains(
        QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)))
        << lint.out.toStdString();
}
