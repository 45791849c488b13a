// The modeless Find dialog that Edit/Find opens over the main window (find
// only, no replace). Its requests go to the main frame, which searches the
// database tree: Find Next, and the end of the dialog.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class KelFindDialog : public QDialog {
public:
    // Control ids of the standard find dialog, kept as object names.
    enum { FIND_TEXT = 1152, WHOLE_WORD = 1040, MATCH_CASE = 1041, UP = 1056, DOWN = 1057 };

    KelFindDialog(const QString& initialText, QWidget* owner);

    QString GetFindString() const;
    bool SearchDown() const;
    bool MatchCase() const;
    bool MatchWholeWord() const;
    // What the request being handled is.
    bool FindNext() const { return findNextRequest; }
    bool IsTerminating() const { return terminating; }

    // As the buttons do: one Find Next request; the end of the dialog.
    void findNext();
    void terminate();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void send();

    QLineEdit* text;
    QCheckBox* wholeWord;
    QCheckBox* matchCase;
    QRadioButton* up;
    QRadioButton* down;
    bool findNextRequest = false;
    bool terminating = false;
};
