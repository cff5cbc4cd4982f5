/*
 * Shows one notice about typed characters that the database cannot hold.
 */
#include "platform/UnstorableText.h"

#include "platform/Dialogs.h"

namespace tessaro {

void tellUnstorable(Dialogs& dialogs, bool& told, const QStringList& characters)
{
    // An empty list leaves the flag unset, so the first call that does have characters still shows
    // the notice.
    if (told || characters.isEmpty())
        return;
    told = true;
    dialogs.notice(QStringLiteral("Characters Not Kept"),
                   QStringLiteral("These characters cannot be stored in the database: ") +
                       characters.join(QLatin1Char(' ')) +
                       QStringLiteral("\n\nEach one becomes the nearest character the database "
                                      "can hold (or \"?\"), as the box now shows."));
}

} // namespace tessaro
