// SelectBBS: the internet services window: web pages, mail, and mailing the database.
#pragma once

#include "state/AppState.h"

#include <QDialog>

class QLabel;

namespace tessaro {

class Dialogs;
class Shell;

// The internet services window: the maker's pages, mail links, and mailing the selected
// database to the maker. It finds the selected database itself, from path.inf.
class SelectBBS : public QDialog
{
    Q_OBJECT
public:
    SelectBBS(AppState& state, Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);

    const QString& databasePath() const { return m_databasePath; }
    const QString& databaseName() const { return m_databaseName; }

    void openAddress(const QString& address);
    void moreInformation();
    void latestVersion();
    void upload();

    void reject() override;

signals:
    // The latest-version button ends the program; the main window quits on this.
    void quitRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void build();
    void rereadSettings();
    // Whether the maker's site (mail address) is set up; tells the user how to set it up if not.
    bool siteIsSetUp();
    bool mailIsSetUp();

    AppState& m_state;
    Dialogs& m_dialogs;
    Shell& m_shell;
    QString m_databasePath;
    QString m_databaseName;
    QLabel* m_label2{};
    bool m_sending{false};
};

} // namespace tessaro
