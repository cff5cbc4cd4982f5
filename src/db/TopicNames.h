#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"

#include <QString>
#include <QStringList>

namespace tessaro {

// The form a topic name takes in the file, as the program reads it back (topicNameFields),
// padded to 31 characters.
QString storedTopicName(const QString& name);

// Writes the names of 20 topics from firstTopic (1 or 21) into their records (topicNameFields) of
// an existing question file: one positioned write per name, then one fsync. Nothing else of the
// file changes. A file with fewer than 40 whole records is refused before anything is written;
// a write that fails puts the old names back. Returns the reason of a failure, naming the file
// (and what may be damaged when the old names could not be put back); empty when every name
// is on disk.
QString writeTopicNames(const QString& path, int firstTopic, const QStringList& names,
                        FileIo& io = FileIo::system());
// The same for all 40 topics at once.
QString writeAllTopicNames(const QString& path, const QStringList& names,
                           FileIo& io = FileIo::system());

// The 20 names from firstTopic as stored (31 characters each); false when the file cannot be read.
bool readTopicNames(const QString& path, int firstTopic, QStringList& names);

} // namespace tessaro
