/*
 * Builds the fixtures that tests run on and reads results back: question files, review lines,
 * small tmpfs mounts, ZIP archives and spreadsheet workbooks, plus a clicker for progress windows.
 * makeDatabase writes its records through writeBytes, readQas reads them back through
 * QuestionFile, and both workbook makers assemble XML and hand it to makeZip. Helpers that return
 * nothing check with ASSERT, which ends just the helper: the calling test runs on unless it looks
 * for the failure itself.
 */
#include "support/TestSupport.h"

#include "base/Clock.h"
#include "db/QuestionFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>

namespace tessaro::test {

void standTheProgramClock()
{
    // The clock is passed by address, and a static one lives until the program ends, so the
    // pointer stays good after this function returns.
    static SetClock clock(kTestNowUtcMs);
    setProgramClock(&clock);
}

QByteArray reviewLine(std::uint64_t id, std::int64_t timeUtcMs, const CardKey& key, int grade,
                      qint64 record, qint64 records, int answerMs)
{
    QByteArray line = "R1 ";
    appendHex64(line, id);
    line += ' ' + QByteArray::number(timeUtcMs) + ' ' + keyText(key) + ' ' +
            QByteArray::number(grade) + ' ' + QByteArray::number(record) + ' ' +
            QByteArray::number(records) + ' ' + QByteArray::number(answerMs) + " 0 0 .\n";
    return line;
}

SmallTmpfs::~SmallTmpfs()
{
    // m_path is set only after a successful mount, so a mount that failed never leads to
    // unmounting something else at that folder.
    if (!m_path.isEmpty())
        ::umount(m_path.constData());
}

bool SmallTmpfs::mount(const QString& folder, int kib)
{
    // Without root this returns before mkpath, so no folder is left behind.
    if (::geteuid() != 0 || !QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray size = "size=" + QByteArray::number(kib) + 'k';
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, size.constData()) != 0)
        return false;
    m_path = path;
    return true;
}

bool SmallTmpfs::makeReadOnly()
{
    // MS_REMOUNT changes the mount in place, so files already written to it stay readable.
    return !m_path.isEmpty() &&
           ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

QaRecord qa(const QString& topic, const QString& question, const QString& answer, char weak,
            char print, char testMaker)
{
    QaRecord r;
    r.Topic = topic;
    r.Question = question;
    r.Answer = answer;
    r.WeakMark = weak;
    r.PrintMark = print;
    r.TestMakerMark = testMaker;
    return r;
}

QString topicName(int t)
{
    return QStringLiteral("Name of topic %1").arg(t);
}

QString makeDatabase(const QString& folder, const std::vector<QaRecord>& qas)
{
    QDir().mkpath(folder);
    QByteArray bytes;
    for (int n = 1; n <= 40; ++n) {
        QaRecord r;
        // Records 1 to 20 name topics 21 to 40 and records 21 to 40 name topics 1 to 20: n = 1
        // gives topic 21, n = 21 gives topic 1. The Q/As follow from record 41.
        r.Topic = topicName(n <= 20 ? n + 20 : n - 20);
        bytes.append(r.toBytes());
    }
    for (const QaRecord& r : qas)
        bytes.append(r.toBytes());
    const QString path = folder + QStringLiteral("/datafile.dat");
    writeBytes(path, bytes);
    return path;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::vector<QaRecord> readQas(const QString& datafile)
{
    std::vector<QaRecord> out;
    QuestionFile file;
    // A file that cannot be opened gives an empty list, the same as a database without Q/As.
    if (!file.open(datafile, QuestionFile::Access::ReadOnly))
        return out;
    QaRecord r;
    for (qint64 n = kFirstQaRecord; file.read(n, r); ++n)
        out.push_back(r);
    return out;
}

CancelWhenShown::CancelWhenShown(std::function<void()> afterClick)
    : m_afterClick{std::move(afterClick)}
{
    // The lambda holds this without a context object; m_poll is the sender and a member, so the
    // connection ends with the object.
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (m_clicked || !progress || !progress->isVisible())
                continue;
            // Set before the click, since the click or afterClick may run an event loop in which
            // the timer fires again; a second click must not follow.
            m_clicked = true;
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            if (m_afterClick)
                m_afterClick();
        }
    });
    m_poll.start(5);
}

QStringList entries(const QString& folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters, QDir::Name);
}

QStringList TestDialogs::texts() const
{
    QStringList out;
    for (const Shown& s : shown())
        out << s.box.text;
    return out;
}

void makeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    int err = 0;
    // ZIP_TRUNCATE drops what an existing archive at path holds, so the result has just these
    // entries.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        if (e.folder) {
            ASSERT_GE(zip_dir_add(z, e.name.constData(), ZIP_FL_ENC_RAW), 0);
            continue;
        }
        // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive
        // is closed, so entries must stay alive and unchanged until zip_close below.
        zip_source_t* src =
            zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        ASSERT_NE(src, nullptr);
        // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
        const zip_int64_t index =
            zip_file_add(z, e.name.constData(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(z);
        zip_set_file_compression(z, zip_uint64_t(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
        // For a Unix entry the upper 16 bits of the attributes hold the file mode; 0120777 is a
        // symbolic link with all permissions, and the entry's data is the link's target.
        if (e.symlink)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u << 16));
    }
    ASSERT_EQ(zip_close(z), 0);
}

void makeOds(const QString& path, const QByteArray& tables)
{
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<office:document-content "
                               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                               "office:version=\"1.3\"><office:body><office:spreadsheet>" +
                               tables +
                               "</office:spreadsheet></office:body></office:document-content>";
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    // The OpenDocument package format wants mimetype as the first entry and uncompressed, so that
    // the type can be read at a fixed place; hence the false for deflate and the order of the
    // list.
    makeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                   {"content.xml", content},
                   {"META-INF/manifest.xml", manifest}});
}

void makeXlsx(const QString& path, const QList<QByteArray>& sheets, const QByteArray& sharedStrings)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray types = head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                              "content-types\"><Default Extension=\"xml\" "
                              "ContentType=\"application/xml\"/><Override "
                              "PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray workbook =
        head + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets>";
    QByteArray rels = head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                             "2006/relationships\">";
    std::vector<ZipEntry> entries;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Sheets count from 1, and the number ties three places together: for i = 0 the workbook
        // lists Sheet1 with rId1, the relationship rId1 points to worksheets/sheet1.xml, and the
        // entry is xl/worksheets/sheet1.xml.
        const QByteArray n = QByteArray::number(i + 1);
        workbook += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.push_back({"xl/worksheets/sheet" + n + ".xml",
                           head + "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                               "\"><sheetData>" + sheets[i] + "</sheetData></worksheet>"});
    }
    if (!sharedStrings.isEmpty()) {
        // rIdS cannot clash with a sheet's id, which is rId and a number.
        rels += "<Relationship Id=\"rIdS\" Type=\"" + rel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.push_back({"xl/sharedStrings.xml",
                           head + "<sst xmlns=\"" + main + "\">" + sharedStrings + "</sst>"});
    }
    entries.push_back({"[Content_Types].xml", types + "</Types>"});
    entries.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    makeZip(path, entries);
}

} // namespace tessaro::test
