#pragma once

#include <QString>

class QIODevice;

namespace tessaro {

// What the print server said to one printout.
struct CupsAnswer {
    bool accepted{false};
    int jobId{0};
    QString reason; // why not, in the print server's words
};

// Hands a PDF document to the CUPS queue printer as one job named title, and waits for the
// server's answer: the job must be created and the document taken. A refused job is
// cancelled, so nothing of it is printed.
CupsAnswer submitPdfToCups(const QString& printer, const QString& title, QIODevice& pdf);

} // namespace tessaro
