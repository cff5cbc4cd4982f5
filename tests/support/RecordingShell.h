#pragma once

#include "platform/Shell.h"

#include <QList>

namespace tessaro {

// Records the addresses the program asks to open, and opens none.
class RecordingShell : public Shell
{
public:
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return result;
    }
    QList<QUrl> opened;
    bool result{true};
};

} // namespace tessaro
