#pragma once

namespace tessaro {

// Closes a descriptor on a thread of its own, through the system's file layer. Closing the last
// descriptor of a large file that was just replaced frees its blocks, which takes seconds on
// some file systems; the user need not wait for that once the new file is in place. Closes
// handed over are done in order, and all of them before the program exits.
void closeInBackground(int fd);

// Waits until every close handed over so far is done.
void waitForBackgroundCloses();

} // namespace tessaro
