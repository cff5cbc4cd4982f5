#pragma once

#include <QtGlobal>

namespace tessaro {

// What long file work reports to while it runs, between slices of the work (every block of
// records, every piece of a copy). The core calls it; a window (LongWork) shows it.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    // done of total units so far. Returns false when the user asked to stop: the work then
    // stops at once, leaving everything as a pass that found nothing would.
    virtual bool step(qint64 done, qint64 total) = 0;
    virtual bool cancelled() const = 0;
};

} // namespace tessaro
