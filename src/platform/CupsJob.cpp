/*
 * Sends one PDF to a CUPS queue in blocking steps: look up the queue, create a job, start a
 * document, stream the bytes and finish it. libcups is reached through a table of function
 * pointers, which must be open before the other steps run. Once the queue is found, failures free
 * what CUPS handed out and cancel a job already created; the answer says accepted only after the
 * last step has succeeded.
 */
#include "platform/CupsJob.h"

#include "base/SystemLibrary.h"

#include <QIODevice>

#include <cups/cups.h>

namespace tessaro {

namespace {

// The functions of libcups a printout calls, opened when the first printout goes to a print
// server rather than at start.
#define TESSARO_CUPS_FUNCTIONS(X)                                                                  \
    X(cupsCancelDestJob)                                                                           \
    X(cupsCopyDestInfo)                                                                            \
    X(cupsCreateDestJob)                                                                           \
    X(cupsFinishDestDocument)                                                                      \
    X(cupsFreeDestInfo)                                                                            \
    X(cupsFreeDests)                                                                               \
    X(cupsGetNamedDest)                                                                            \
    X(cupsLastErrorString)                                                                         \
    X(cupsStartDestDocument)                                                                       \
    X(cupsWriteRequestData)

// Each name in the list becomes a pointer typed from the CUPS header, and the same list binds it,
// so a new function needs only one more entry.
struct CupsLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, not an expression
#define TESSARO_CUPS_MEMBER(name) decltype(&::name) name{nullptr};
    TESSARO_CUPS_FUNCTIONS(TESSARO_CUPS_MEMBER)
#undef TESSARO_CUPS_MEMBER
};

// libcups, opened at the first call; null where it cannot be, and `why` then says why.
const CupsLibrary* cupsLibrary(QString* why)
{
    return openLibraryOnce<CupsLibrary>(TESSARO_CUPS_SONAME, QStringLiteral("printing"), why,
                                        [](SystemLibrary& library, CupsLibrary& functions) {
#define TESSARO_CUPS_BIND(name) library.bind(functions.name, #name);
                                            TESSARO_CUPS_FUNCTIONS(TESSARO_CUPS_BIND)
#undef TESSARO_CUPS_BIND
                                        });
}

// libcups's functions, once a printout has found them.
const CupsLibrary& lcups()
{
    // Dereferences without a check, so it may be called only after cupsLibrary() has returned
    // non-null, as submitPdfToCups() makes sure of first.
    return *cupsLibrary(nullptr);
}

QString lastReason()
{
    const char* text = lcups().cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text)
                         : QStringLiteral("the print server gave no reason");
}

// Successful IPP codes run from 0 to 7, so 1 (attributes ignored or substituted) passes, while
// redirections, from 0x0200, and client errors, from 0x0400, fail.
bool failedStatus(ipp_status_t status)
{
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

CupsAnswer submitPdfToCups(const QString& printer, const QString& title, QIODevice& pdf)
{
    CupsAnswer answer;
    if (!cupsLibrary(&answer.reason))
        return answer;
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    cups_dest_t* dest = lcups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) {
        answer.reason = lastReason();
        return answer;
    }
    cups_dinfo_t* info = lcups().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    // Must run once on every return from here on, after the last use of dest and info.
    const auto finish = [&] {
        if (info)
            lcups().cupsFreeDestInfo(info);
        lcups().cupsFreeDests(1, dest);
    };
    const auto refuse = [&] {
        // Read before the cancel, whose own outcome would replace the last error.
        answer.reason = lastReason();
        if (answer.jobId > 0)
            lcups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, answer.jobId);
        answer.jobId = 0;
        finish();
        return answer;
    };

    if (failedStatus(lcups().cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &answer.jobId,
                                               jobTitle.constData(), 0, nullptr)) ||
        answer.jobId <= 0)
        return refuse();
    // The final 1 marks this as the job's last document, so finishing it closes the job; CONTINUE
    // means the server is ready for the data.
    if (lcups().cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, answer.jobId,
                                      jobTitle.constData(), CUPS_FORMAT_PDF, 0, nullptr,
                                      1) != HTTP_STATUS_CONTINUE)
        return refuse();
    char buffer[65536];
    for (;;) {
        const qint64 n = pdf.read(buffer, sizeof buffer);
        // The failure is in reading pdf, so the reason comes from the device and not from CUPS;
        // the job is cancelled because the server holds only part of the document.
        if (n < 0) {
            lcups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
            lcups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, answer.jobId);
            answer.jobId = 0;
            answer.reason =
                QStringLiteral("the printout could not be read back: ") + pdf.errorString();
            finish();
            return answer;
        }
        if (n == 0)
            break;
        if (lcups().cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, size_t(n)) !=
            HTTP_STATUS_CONTINUE) {
            lcups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
            return refuse();
        }
    }
    // The server's verdict on the whole document comes only here, so having sent all the bytes
    // does not yet count as acceptance.
    if (failedStatus(lcups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info)))
        return refuse();
    answer.accepted = true;
    finish();
    return answer;
}

} // namespace tessaro
