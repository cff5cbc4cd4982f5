/*
 * Streams a PDF to a CUPS queue over the default connection: look up the queue, create a job,
 * start its one document, write it in blocks, finish it. Each stage needs the one before. The
 * answer is marked accepted only after the server has replied to the finished document; every
 * failure returns a reason and job number 0.
 */
#include "platform/CupsJob.h"

#include <QIODevice>

#include <cups/cups.h>

namespace tessaro {

namespace {

QString lastReason()
{
    const char* text = cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text)
                         : QStringLiteral("the print server gave no reason");
}

bool failedStatus(ipp_status_t status)
{
    // Successes sit at the low end of the IPP codes, so a request granted with some attributes
    // substituted does not count as failed.
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

CupsAnswer submitPdfToCups(const QString& printer, const QString& title, QIODevice& pdf)
{
    CupsAnswer answer;
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) {
        answer.reason = lastReason();
        return answer;
    }
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    const auto finish = [&] {
        if (info)
            cupsFreeDestInfo(info);
        cupsFreeDests(1, dest);
    };
    const auto refuse = [&] {
        // The reason is read first, as cancelling is itself a request that replaces CUPS's last
        // error.
        answer.reason = lastReason();
        if (answer.jobId > 0)
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, answer.jobId);
        answer.jobId = 0;
        finish();
        return answer;
    };

    if (failedStatus(cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &answer.jobId,
                                       jobTitle.constData(), 0, nullptr)) ||
        answer.jobId <= 0)
        return refuse();
    // The closing 1 marks the job's last document, so the server need not wait for another.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, answer.jobId, jobTitle.constData(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE)
        return refuse();
    char buffer[65536];
    for (;;) {
        const qint64 n = pdf.read(buffer, sizeof buffer);
        if (n < 0) {
            // The open request has to be ended before the connection can carry the cancel. The
            // reason comes from the device, since it was the read that failed, not CUPS.
            cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, answer.jobId);
            answer.jobId = 0;
            answer.reason =
                QStringLiteral("the printout could not be read back: ") + pdf.errorString();
            finish();
            return answer;
        }
        if (n == 0)
            break;
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, size_t(n)) != HTTP_STATUS_CONTINUE) {
            cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
            return refuse();
        }
    }
    if (failedStatus(cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info)))
        return refuse();
    answer.accepted = true;
    finish();
    return answer;
}

} // namespace tessaro
