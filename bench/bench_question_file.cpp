// Times the question file's operations on a large database (not part of the tests).
//   bench_question_file [RECORDS] [FOLDER]
#include "db/QaRecord.h"
#include "db/QuestionFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace tessaro;

namespace {

// Runs f once and returns the elapsed time in milliseconds on a steady clock, fractions included.
double millis(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 40000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString path = temp.filePath(QStringLiteral("datafile.dat"));
    {
        // The block ends before the file is opened again below, so the records still in the buffer
        // are on their way to disk by then.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QaRecord r;
        r.Topic = QStringLiteral("1");
        r.Question = QStringLiteral("A question of moderate length for the benchmark");
        // The same bytes serve for every record, so they are built once before the loop.
        const QByteArray bytes = r.toBytes();
        for (qint64 n = 0; n < records; ++n)
            f.write(bytes);
    }
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadWrite))
        return 1;
    std::printf("%lld records, %.1f MB\n", static_cast<long long>(records), file.length() / 1e6);

    QaRecord r;
    // Reading the middle record first lets the timed save change one field and keep the others as
    // they were.
    file.read(records / 2, r);
    r.Question = QStringLiteral("changed");
    std::printf("save one Q/A         %9.3f ms\n", millis([&] { file.write(records / 2, r); }));
    // The loop has no body: it ends when read returns false, as it does past the last record.
    // Records before kFirstQaRecord are not part of the scan.
    std::printf("scan all Q/As        %9.3f ms\n", millis([&] {
                    QaRecord x;
                    for (qint64 n = kFirstQaRecord; file.read(n, x); ++n) {
                    }
                }));
    // Insert and delete both work at the front, where the Q/As behind the place have to move. The
    // delete then takes out the record just inserted.
    std::printf("insert at the first  %9.3f ms\n", millis([&] { file.insertAt(kFirstQaRecord); }));
    std::printf("delete the first     %9.3f ms\n", millis([&] { file.removeAt(kFirstQaRecord); }));
    return 0;
}
