#pragma once

#include <QAccessible>
#include <QString>

namespace tessaro {

// The name a screen reader hears for a menu caption: without the '&' marks of its Alt keys,
// every one of them, as the caption is drawn ("&&" stands for one '&').
QString spokenCaption(const QString& caption);

// Qt names a menu item after its caption with only the first '&' taken out, so a caption with
// two Alt-key marks ("&Name Your Topics &2") is read out with an '&' in it. This factory gives
// such items a name as drawn; every other item keeps Qt's own. Install it with
// QAccessible::installFactory before the menus are first reached by a screen reader.
QAccessibleInterface* menuItemAccessible(const QString& className, QObject* object);

} // namespace tessaro
