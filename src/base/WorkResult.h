#pragma once

#include "base/FileError.h"

#include <cerrno>

namespace tessaro {

// How long work ended (a scan, a copy, a database job, a printout, a mail, an extraction): done,
// stopped by the user, or failed. Work below the windows says "stopped" in FileError terms with
// ECANCELED; from() is the one place that reads it so.
struct WorkResult {
    enum class End { Done, Cancelled, Failed };

    End end{End::Done};
    // Failed: what failed. Done: set, with replaced, when the result is in place but the disk
    // did not confirm it.
    FileError error;

    bool done() const { return end == End::Done; }
    bool cancelled() const { return end == End::Cancelled; }
    bool failed() const { return end == End::Failed; }

    static WorkResult cancel() { return {End::Cancelled, {}}; }
    static WorkResult failure(FileError error) { return {End::Failed, std::move(error)}; }
    // A file call's outcome: none or replaced is done, ECANCELED before the change is a cancel.
    static WorkResult from(FileError error)
    {
        if (!error || error.replaced)
            return {End::Done, std::move(error)};
        if (error.err == ECANCELED)
            return cancel();
        return failure(std::move(error));
    }
};

} // namespace tessaro
