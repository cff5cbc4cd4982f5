#pragma once

#include "platform/Printer.h"

#include <QList>
#include <QStringList>

#include <deque>

namespace tessaro::test {

// Stands in for the printer: keeps each document's font and lines and how it ended; fails a
// chosen document on request; answers the Page Setup dialog from a queue.
class CapturingPrinter : public Printer
{
public:
    struct Document {
        QString name;
        QString font;
        double pointSize{0};
        QStringList lines;
        bool ended{false};
        bool abandoned{false};
    };

    QList<Document> documents; // every document that printed at least one line
    int failDocument{-1};      // this document (0-based) fails...
    int failAfterLines{0};     // ...at this line (or at its end when it has fewer)
    QString failReason{QStringLiteral("Disk full")};
    std::deque<bool> setupAnswers;
    int setupCalls{0};

    void setFont(const QString& name, double pointSize) override
    {
        m_font = name;
        m_size = pointSize;
    }
    void setDocumentName(const QString& name) override
    {
        m_name = name;
        m_open = false;
    }
    bool printLine(const QString& line) override
    {
        if (!m_open) {
            documents.append({m_name, m_font, m_size, {}, false, false});
            m_open = true;
        }
        if (failing() && documents.last().lines.size() >= failAfterLines)
            return false;
        documents.last().lines.append(line);
        return true;
    }
    QString error() const override { return failReason; }
    DocumentResult endDoc() override
    {
        if (!m_open)
            return {};
        const bool fails = failing();
        m_open = false;
        if (fails) {
            documents.last().abandoned = true;
            return {false, failReason, {}, {}};
        }
        documents.last().ended = true;
        return {};
    }
    void abortDoc() override
    {
        if (m_open)
            documents.last().abandoned = true;
        m_open = false;
    }
    bool setup() override
    {
        ++setupCalls;
        if (setupAnswers.empty())
            return false;
        const bool answer = setupAnswers.front();
        setupAnswers.pop_front();
        return answer;
    }

private:
    bool failing() const { return m_open && documents.size() - 1 == failDocument; }

    QString m_name;
    QString m_font;
    double m_size{0};
    bool m_open{false};
};

} // namespace tessaro::test
