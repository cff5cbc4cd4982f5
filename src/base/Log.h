#pragma once

#include <QLoggingCategory>

namespace tessaro {

// Failures the windows do not show (a first-run step that could not be done, a setting that
// could not be written, a work file that could not be removed) are logged here, never dropped.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

} // namespace tessaro
