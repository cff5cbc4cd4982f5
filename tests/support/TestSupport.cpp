/*
 * Builds the files tests work on and reads them back: question databases, plain byte files and ZIP
 * archives. A database is made record by record in memory and written in one go, and readQas()
 * later gives the Q/As behind the topic records. The timer-driven canceller works from inside the
 * event loop of the code under test.
 */
#include "support/TestSupport.h"

#include "db/QuestionFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <zip.h>

namespace tessaro::test {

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
        // Topics 21 to 40 come first in the file: record 1 holds topic 21, record 20 topic 40,
        // record 21 topic 1 and record 40 topic 20.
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
    // ASSERT returns from this function only. The test is marked as failed, but its caller runs on
    // unless it checks for that.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::vector<QaRecord> readQas(const QString& datafile)
{
    std::vector<QaRecord> out;
    QuestionFile file;
    if (!file.open(datafile, QuestionFile::Access::ReadOnly))
        return out;
    QaRecord r;
    // Ends at the first record that cannot be read. A file that does not open gives the same empty
    // list as one without Q/As.
    for (qint64 n = kFirstQaRecord; file.read(n, r); ++n)
        out.push_back(r);
    return out;
}

CancelWhenShown::CancelWhenShown(std::function<void()> afterClick)
    : m_afterClick{std::move(afterClick)}
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (m_clicked || !progress || !progress->isVisible())
                continue;
            // Set before the click, because the click and afterClick may run an event loop in
            // which this timer fires again.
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
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        if (e.folder) {
            ASSERT_GE(zip_dir_add(z, e.name.constData(), ZIP_FL_ENC_RAW), 0);
            continue;
        }
        // The 0 leaves the buffer with the caller: libzip reads it when the archive is closed, so
        // entries must live until zip_close() returns.
        zip_source_t* src =
            zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index =
            zip_file_add(z, e.name.constData(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(z);
        zip_set_file_compression(z, zip_uint64_t(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
        // The upper 16 bits hold the Unix mode, here a symbolic link with rights 0777; the entry's
        // data is the link's target.
        if (e.symlink)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u << 16));
    }
    ASSERT_EQ(zip_close(z), 0);
}

} // namespace tessaro::test
