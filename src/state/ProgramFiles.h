#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "platform/PrinterChoice.h"
#include "state/Settings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tessaro {

// The files the program keeps in its folder: their names, where each is found (whatever the
// case of its name on disk), how it is read and how it is written (as a whole, through
// AtomicFile). The settings file tessaro.ini is the person's: the program reads it and, where it
// writes a key, keeps every line it does not own as it was.
class ProgramFiles
{
public:
    static const QString kSettings;         // tessaro.ini: addresses and the mail server
    static const QString kPrinterChoice;    // printer.ini: the choice made in Page Setup
    static const QString kSelectedDatabase; // path.inf: the selected database folder
    static const QString kTutorOption;      // tutor.tgl: "True" or "False"
    static const QString kFirstRunMarker;   // firsttim.tgl: there until the first run is done
    static const QString kProgramArchive;   // Trxw10.cmp: the sample database, unpacked once
    static const QString kMoreDatabases;    // datafil.cmp: the further databases
    static const QString kDocumentsNote;    // in the documents folder: names the program folder

    explicit ProgramFiles(QString folder, FileIo& io = FileIo::system());

    const QString& folder() const { return m_folder; }
    // The file name of the folder as found on disk, or folder/name when there is none.
    QString file(const QString& name) const;

    Settings settings() const;
    QString settingsPath() const { return file(kSettings); }

    // printer.ini; while there is none, a [printer] section in tessaro.ini, where earlier
    // versions kept the choice.
    PrinterChoice printerChoice() const;
    bool savePrinterChoice(const PrinterChoice& choice) const;
    // The two above, for the printer.
    PrinterChoiceStore printerChoiceStore() const;

    // The first line of path.inf; exists tells whether it could be opened.
    QString selectedDatabase(bool* exists = nullptr) const;
    FileError saveSelectedDatabase(const QString& databaseFolder) const;

    // Nothing when tutor.tgl holds neither "True" nor "False".
    std::optional<bool> tutorOption() const;
    // A failed write keeps the old file and is logged; failure, when given, says why.
    bool saveTutorOption(bool on, FileError* failure = nullptr) const;

    // Anything by the marker's name counts, tested without opening it.
    bool isFirstRun() const;
    bool removeFirstRunMarker() const;

private:
    QString m_folder;
    FileIo& m_io;
};

// One key of an INI file and its value as written ("True", 465, or a quoted text).
struct IniValue {
    QString key;
    QByteArray value;
};

// A value as the settings reader takes it back: quoted, with backslash escapes.
QByteArray iniText(const QString& value);
// text with the keys of group set to values: a key's line is replaced where it stands, a key not
// there is added at the end of its group (a missing group is added at the end), and every other
// line stays byte for byte, comments and line ends included.
QByteArray withIniValues(const QByteArray& text, const QString& group,
                         const QList<IniValue>& values);

// First line of a one-line file, without its line end; empty when unreadable.
QString readFirstLine(const QString& path, bool* ok = nullptr);
// Replaces the file with one line followed by CR LF, through a work file. A failed write keeps
// the old file and is logged; the result then is false.
bool writeOneLine(const QString& path, const QString& line, FileIo& io = FileIo::system());

} // namespace tessaro
