#pragma once

#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "support/ScriptedDialogs.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace tessaro::test {

// A Q/A for fixtures: topic text, texts, and the marks as bytes.
QaRecord qa(const QString& topic, const QString& question, const QString& answer = {},
            char weak = 'F', char print = 'F', char testMaker = 'F');

// Name of topic t in fixture databases.
QString topicName(int t);

// Writes folder/datafile.dat: 40 topic records named topicName(t), then the Q/As.
QString makeDatabase(const QString& folder, const std::vector<QaRecord>& qas);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
std::vector<QaRecord> readQas(const QString& datafile);

// A sink that asks to stop at its stopAt-th step (counted from 1) and at every step after it.
struct CancelAt : ProgressSink {
    explicit CancelAt(int at) : stopAt{at} {}
    int stopAt;
    int steps{0};
    bool step(qint64, qint64) override { return ++steps < stopAt; }
    bool cancelled() const override { return steps >= stopAt; }
};

// Scripted dialogs whose unexpected boxes fail the running test.
class TestDialogs : public ScriptedDialogs
{
public:
    TestDialogs()
    {
        onUnexpected([](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    }
    // Texts of the boxes shown, in order.
    QStringList texts() const;
};

// ZIP archives made at test time.
struct ZipEntry {
    QByteArray name; // stored as given, raw
    QByteArray data;
    bool deflate{true};
    bool symlink{false};
    bool folder{false};
};
void makeZip(const QString& path, const std::vector<ZipEntry>& entries);

} // namespace tessaro::test
