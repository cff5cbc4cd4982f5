// Times the quiz window's search over records held in memory: Latin, Greek and Russian
// databases, Latin, Greek and Russian terms; each record tested alone, and in blocks of 370
// records as a scan hands them over. Usage: bench_search [RECORDS [CASE]]
#include "db/QaRecord.h"
#include "db/TextSearch.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace tessaro;

namespace {

// Records of random words from the vocabulary, about a sixth of each text field filled.
QByteArray makeRecords(const QStringList& words, int count)
{
    // The fixed seed gives the same records on every run, so that timings of different runs
    // compare the same work.
    std::mt19937 gen(7);
    QByteArray records;
    // The count is widened before the multiplication, which could overflow an int with many
    // records.
    records.reserve(qsizetype(count) * QaRecord::kSize);
    // Adds words until the text has at least the wanted number of UTF-16 units, so it may run over
    // by part of a word. Trimming the last space can also leave it one short: 55 units and a word
    // of four with its space make 60, trimmed to 59.
    auto text = [&](int letters) {
        QString t;
        while (t.size() < letters)
            t += words[int(gen() % std::uint32_t(words.size()))] + QLatin1Char(' ');
        return t.trimmed();
    };
    for (int i = 0; i < count; ++i) {
        QaRecord qa;
        qa.Question = text(60);
        qa.Answer = text(200);
        qa.Topic = QStringLiteral("Topic");
        records += qa.toBytes();
    }
    return records;
}

const char* g_only = nullptr; // only the cases whose name holds this

// The best of five rounds of count(), in milliseconds.
template <typename Count> double bestOfFive(qint64& found, Count count)
{
    // Starts above any likely round. The fastest round is kept because other load on the machine
    // can only add time. found ends up with the count of the last round.
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        found = count();
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
        best = std::min(best, ms.count());
    }
    return best;
}

void time(const char* name, const QByteArray& records, const QString& term)
{
    // The comparison is case-sensitive and takes a part of the name: "Greek db" runs three cases.
    if (g_only && !std::strstr(name, g_only))
        return;
    // Built once, outside both timings, so the figures hold the matching alone.
    const TextSearch search(term);
    const qint64 count = records.size() / QaRecord::kSize;
    qint64 found = 0;
    const double alone = bestOfFive(found, [&] {
        qint64 n = 0;
        for (qint64 i = 0; i < count; ++i)
            n += search.matches(records.constData() + i * QaRecord::kSize);
        return n;
    });
    qint64 foundInBlocks = 0;
    const double inBlocks = bestOfFive(foundInBlocks, [&] {
        constexpr qint64 kBlock = 370;
        qint64 n = 0;
        // firstMatch gives an index counted from the record it was handed, or a negative number
        // for no match. With a match at 12 in the first block, n becomes 1 and the next block
        // starts at record 13; without one, the whole block is skipped. The blocks therefore shift
        // with the matches.
        for (qint64 first = 0; first < count;) {
            // The last block is shorter: of 1000 records, 260 are left from record 740.
            const qint64 size = std::min(kBlock, count - first);
            const qint64 i = search.firstMatch(records.constData() + first * QaRecord::kSize, size);
            n += i >= 0;
            first += i >= 0 ? i + 1 : size;
        }
        return n;
    });
    // Both ways must find the same number of records; a difference is noted at the end of the
    // line.
    std::printf("%-34s %8.1f ms  %8.1f ms in blocks  %lld found%s\n", name, alone, inBlocks,
                static_cast<long long>(found), found == foundInBlocks ? "" : "  (blocks differ)");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    g_only = argc > 2 ? argv[2] : nullptr;
    const QStringList latin = QStringLiteral("in the beginning was word and with god same all "
                                             "things were made by him without not any thing "
                                             "life light of men shineth darkness")
                                  .split(QLatin1Char(' '));
    const QStringList greek =
        QStringLiteral("Ἐν ἀρχῇ ἦν ὁ λόγος καὶ πρὸς τὸν θεόν θεὸς οὗτος πάντα δι αὐτοῦ ἐγένετο "
                       "χωρὶς οὐδὲ ἕν ὃ γέγονεν ἐν αὐτῷ ζωὴ ἡ φῶς τῶν ἀνθρώπων σκοτίᾳ φαίνει")
            .split(QLatin1Char(' '));
    const QStringList russian =
        QStringLiteral("В начале было Слово и Слово было у Бога Оно было в начале все через "
                       "Него начало быть без Него ничто не что В Нем была жизнь свет человеков")
            .split(QLatin1Char(' '));
    // The three databases are in memory together, so the memory needed is three times count
    // records.
    const QByteArray latinDb = makeRecords(latin, count);
    const QByteArray russianDb = makeRecords(russian, count);
    const QByteArray greekDb = makeRecords(greek, count);
    time("Latin db, Latin term", latinDb, QStringLiteral("Darkness"));
    // The word is not in the vocabulary, so the search has to go through every record to its end;
    // the same holds for the other "not there" cases.
    time("Latin db, Latin term not there", latinDb, QStringLiteral("Jesus"));
    time("Greek db, Latin term", greekDb, QStringLiteral("Jesus"));
    // The vocabulary has λόγος in small letters, so a hit needs a search that ignores case, the
    // final ς included.
    time("Greek db, Greek term", greekDb, QStringLiteral("ΛΌΓΟΣ"));
    time("Greek db, Greek term not there", greekDb, QStringLiteral("ἀγάπη"));
    time("Latin db, Greek term", latinDb, QStringLiteral("λόγος"));
    time("Russian db, Russian term", russianDb, QStringLiteral("жизнь"));
    time("Russian db, Russian term not there", russianDb, QStringLiteral("любовь"));
    time("Russian db, Latin term", russianDb, QStringLiteral("Jesus"));
    return 0;
}
