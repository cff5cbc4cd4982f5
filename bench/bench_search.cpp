// Times the quiz window's search over records held in memory: Latin and Greek databases,
// Latin and Greek terms. Usage: bench_search [RECORDS [CASE]]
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
std::vector<QByteArray> makeRecords(const QStringList& words, int count)
{
    std::mt19937 gen(7);
    std::vector<QByteArray> records;
    records.reserve(std::size_t(count));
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
        records.push_back(qa.toBytes());
    }
    return records;
}

const char* g_only = nullptr; // only the cases whose name holds this

void time(const char* name, const std::vector<QByteArray>& records, const QString& term)
{
    if (g_only && !std::strstr(name, g_only))
        return;
    const TextSearch search(term);
    double best = 1e9;
    qint64 found = 0;
    for (int round = 0; round < 5; ++round) {
        found = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const QByteArray& r : records)
            found += search.matches(r.constData());
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
        best = std::min(best, ms.count());
    }
    std::printf("%-34s %8.1f ms  %lld found\n", name, best, static_cast<long long>(found));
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
    const std::vector<QByteArray> latinDb = makeRecords(latin, count);
    const std::vector<QByteArray> russianDb = makeRecords(russian, count);
    const std::vector<QByteArray> greekDb = makeRecords(greek, count);
    time("Latin db, Latin term", latinDb, QStringLiteral("Darkness"));
    time("Latin db, Latin term not there", latinDb, QStringLiteral("Jesus"));
    time("Greek db, Latin term", greekDb, QStringLiteral("Jesus"));
    time("Greek db, Greek term", greekDb, QStringLiteral("ΛΌΓΟΣ"));
    time("Greek db, Greek term not there", greekDb, QStringLiteral("ἀγάπη"));
    time("Latin db, Greek term", latinDb, QStringLiteral("λόγος"));
    time("Russian db, Russian term", russianDb, QStringLiteral("жизнь"));
    time("Russian db, Russian term not there", russianDb, QStringLiteral("любовь"));
    time("Russian db, Latin term", russianDb, QStringLiteral("Jesus"));
    return 0;
}
