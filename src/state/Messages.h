/*
 * Keeps the message wording in one header, apart from the code that shows it. Texts that never
 * vary are inline constants, so several source files can include the header and still share one
 * object for each. Texts that vary are put together on call by two functions, one choosing between
 * wordings by a flag and the other inserting a database name. Nothing here opens a message box or
 * remembers what was shown.
 */
#pragma once

#include <QString>

// Texts of the main window's messages, character for character.
namespace tessaro::messages {

// An unmark pass stopped by Cancel: what it cleared stays cleared.
inline const QString kUnmarkCancelled = QStringLiteral(
    "Unmarking was cancelled. The Q/As it reached are unmarked; the rest keep their marks.");
inline const QString kNoDatabaseTitle = QStringLiteral("No Selected Database");
// The text quotes a caption and says it is "below", so renaming or moving that control means
// editing this too. Adjacent literals join without a gap, hence the space ending the first piece:
// "select an " + "available".
inline const QString kNoDatabaseText = QStringLiteral(
    "No database is selected. Click on \"Select/Create/Download Databases\" below to select an "
    "available database for study.");

inline const QString kTutorTitleA1 = QStringLiteral("Quick Tutor Help - Please Read");
inline const QString kTutorTitleB = QStringLiteral("Quick Tutor Help");
// The title itself carries the hint, so it depends on the Options menu offering that command.
inline const QString kTutorTitleOff =
    QStringLiteral("This \"Quick Tutor Help\" may be turned off via the Options menu.");

// A1 and B1 differ in two paragraphs only.
inline QString tutorIntro(bool fromButton)
{
    // The flag is tested twice, for the sentence on selecting and for item 1; the rest is shared.
    // The parentheses matter because + binds tighter than ?:, and without them the preceding text
    // would be drawn into the condition. Both versions of item 1 end in their own line break, so
    // item 2 starts on a new line.
    return QStringLiteral("After clicking on OK, you will get more help and then see the MAIN "
                          "SCREEN!  \"So, then what!?\", you may ask.\n\n") +
           (fromButton ? QStringLiteral("The first thing to do is SELECT a datbase for study. ")
                       : QStringLiteral("The first thing to do is SELECT a database for study. ")) +
           QStringLiteral("That brings up another question, \"Where does one get databases for "
                          "studying?\"\n\nThere are three ways to obtain databases:\n\n") +
           (fromButton ? QStringLiteral("1) DOWNLOAD databases created by other users from the "
                                        "Parvane Software WebSite using the internet and Tessaro' "
                                        "built-in communication feature.\n")
                       : QStringLiteral("1) DOWNLOAD databases created by other users from the "
                                        "Parvane Software LLC WebSite using the internet and "
                                        "Tessaro' built-in communication feature.\n")) +
           QStringLiteral("2) CREATE your own database(s) and input questions and answers from "
                          "your manuals, flash cards, study sheets, etc.\n3) When Tessaro was "
                          "setup, one or more databases may have been installed.  If so, you will "
                          "already have those databases to SELECT from.\n\nClick on OK to learn "
                          "how to SELECT, CREATE, and/or DOWNLOAD databases.");
}

inline QString tutorSelect(const QString& databaseName)
{
    // The quotation mark opened before SELECTED is closed in the piece after the name: BIOLOGY
    // gives "SELECTED DATABASE is: BIOLOGY". The name goes in by concatenation, so a percent sign
    // in it stays plain text.
    return QStringLiteral("To SELECT, CREATE, or DOWNLOAD databases, you should click on the long "
                          "gray click bar towards the bottom of the Main Screen.  You will then "
                          "see another window appear along with more help details.\n\nRight now "
                          "the \"SELECTED DATABASE is: ") +
           databaseName +
           QStringLiteral("\", as shown at the right end of the long gray click bar below.  That "
                          "means all the various quizzing areas on the pull-down menus above "
                          "pertain to that database.\n\nTo see this Quick Tutor Help again, click "
                          "on \"Quick Tutor Help\" at the bottom left of the screen.\n(Note: It is "
                          "highly recommended that you see the \"Program Tutor\" (if it hasn't yet "
                          "been deleted) on the \"Name Your Topics\" menu.)");
}

// The text promises that the next click opens the menu without this help, so whoever shows it has
// to remember that it was shown.
inline const QString kTopicMenuHelp = QStringLiteral(
    "You have selected the \"Name Your Topics\" menu.\n\nThe topics on this menu may be renamed to "
    "call them whatever you wish.  To rename them, click on \"Rename these Topics\" at the bottom "
    "of the \"Name Your Topics\" menu.\n\nFor now click OK to close this message box. Then click "
    "again on \"Name Your Topics\" and this help screen will be bypassed allowing you to access "
    "the menu.");

} // namespace tessaro::messages
