#pragma once

#include <QUrl>

namespace tessaro {

// Opens web addresses and mailto: links in the user's programs. Never a command line.
class Shell
{
public:
    virtual ~Shell() = default;
    virtual bool open(const QUrl& url) = 0;
};

class DesktopShell : public Shell
{
public:
    bool open(const QUrl& url) override;
};

} // namespace tessaro
