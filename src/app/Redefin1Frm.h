// Redefin1Frm: the window that renames topics 21 to 40.
#pragma once

#include "app/RedefineFrm.h"

namespace tessaro {

// Renames topics 21 to 40; otherwise the same window as RedefineFrm.
class Redefin1Frm : public RedefineFrm
{
    Q_OBJECT
public:
    Redefin1Frm(AppState& state, Dialogs& dialogs, QWidget* parent = nullptr)
        : RedefineFrm(state, dialogs, 21, parent)
    {
        setObjectName(QStringLiteral("Redefin1Frm"));
    }
};

} // namespace tessaro
