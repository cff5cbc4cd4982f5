/*
 * Defines the file logging category, with debug messages off by default.
 */
#include "base/Log.h"

namespace tessaro {

Q_LOGGING_CATEGORY(lcFiles, "tessaro.files", QtInfoMsg)

} // namespace tessaro
