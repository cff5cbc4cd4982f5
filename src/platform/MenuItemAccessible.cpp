/*
 * Supplies the accessible interface for menu entries whose caption Qt would name differently from
 * the way it is drawn. The factory function compares two readings of the caption, Qt's and the
 * full one, and builds an interface only when they differ; a null answer leaves the entry to Qt.
 * The interface reads name, place and state from the live widget and action at the moment it is
 * asked. It holds both through guarded pointers, so either may be destroyed before it.
 */
#include "platform/MenuItemAccessible.h"

#include <QAccessibleInterface>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>

namespace tessaro {
namespace {

// Qt's own rule: the first single '&' goes, "&&" becomes '&'.
QString firstMarkRemoved(const QString& caption)
{
    // The bound leaves a single '&' at the very end alone: no character follows it, so it marks no
    // key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        // Both characters of a pair are stepped over, so the second is not taken for a mark: in
        // "Save && E&xit" the mark found is the one before the x, and the result is "Save & Exit".
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return QString(caption).remove(i, 1).replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// A menu bar title or menu item, as Qt presents one, named as its caption is drawn.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuItemAccessible(QWidget* owner, QAction* action) : m_owner{owner}, m_action{action} {}

    // Both pointers turn null when their object is destroyed; the methods that use them test them
    // again, as a screen reader may still hold this interface then.
    bool isValid() const override { return m_owner && m_action; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override
    {
        return m_owner ? m_owner->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_owner);
    }
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0 || !m_action || !m_action->menu())
            return nullptr;
        return QAccessible::queryAccessibleInterface(m_action->menu());
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compared by the object behind the interface, not by interface pointer; the submenu is
        // the only child, so the index is 0 or -1.
        return child && m_action && m_action->menu() && child->object() == m_action->menu() ? 0
                                                                                            : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return {};
        switch (t) {
        case QAccessible::Name:
            return spokenCaption(m_action->text());
        case QAccessible::Accelerator:
            // Taken from the raw caption, because spokenCaption drops the marks that name the key.
            // With two marks the first one counts: "&Name Your Topics &2" gives the key of the N.
            return QKeySequence::mnemonic(m_action->text()).toString(QKeySequence::NativeText);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!m_owner || !m_action)
            return {};
        QRect r;
        if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
            r = bar->actionGeometry(m_action);
        else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
            r = menu->actionGeometry(m_action);
        // actionGeometry answers in the owner's own coordinates, while accessibility wants screen
        // coordinates.
        return r.translated(m_owner->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_owner || !m_action)
            return s;
        // The items of a closed menu are invisible too, even when their actions are not hidden.
        s.invisible = !m_owner->isVisible() || !m_action->isVisible();
        if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
            s.focused = bar->activeAction() == m_action;
        else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
            s.focused = menu->activeAction() == m_action;
        s.hotTracked = m_owner->style()->styleHint(QStyle::SH_Menu_MouseTracking);
        s.disabled = m_action->isSeparator() || !m_action->isEnabled();
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the action interface is a second base class, at another address than
        // the first, and the caller gets a bare void pointer.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override
    {
        // An entry offers one action at most: opening its submenu when it has one, pressing
        // otherwise.
        if (!m_action || m_action->isSeparator() || !m_action->isEnabled())
            return {};
        return {m_action->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!m_action || !m_action->isEnabled())
            return;
        if (name == pressAction()) {
            m_action->trigger();
        } else if (name == showMenuAction() && m_action->menu()) {
            // The action works as a toggle: an open submenu is closed, and a closed one is reached
            // by making its entry the active one in the bar or menu that holds it.
            if (m_action->menu()->isVisible())
                m_action->menu()->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(m_owner.data()))
                bar->setActiveAction(m_action);
            else if (auto* menu = qobject_cast<QMenu*>(m_owner.data()))
                menu->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> m_owner;
    QPointer<QAction> m_action;
};

} // namespace

// Walks the caption once, dropping each mark and keeping the character after it, so "&&&x" becomes
// "&x".
QString spokenCaption(const QString& caption)
{
    QString spoken;
    spoken.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i; // the mark goes; of "&&" one '&' stays
        spoken += caption[i];
    }
    // A topic name keeps the padding of its 31-character field; it is not read out.
    while (!spoken.isEmpty() && spoken.back().isSpace())
        spoken.chop(1);
    return spoken;
}

QAccessibleInterface* menuItemAccessible(const QString& className, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    // The two readings also differ when the caption ends in spaces, so padded captions get this
    // interface even with a single mark or none.
    if (className != QLatin1String("QAction") || !action ||
        firstMarkRemoved(action->text()) == spokenCaption(action->text()))
        return nullptr;
    // An action shown in several places is tied to the first menu bar or menu in its list; place,
    // focus and visibility are then told for that one.
    for (QObject* o : action->associatedObjects())
        if (qobject_cast<QMenuBar*>(o) || qobject_cast<QMenu*>(o))
            return new MenuItemAccessible(static_cast<QWidget*>(o), action);
    return nullptr;
}

} // namespace tessaro
