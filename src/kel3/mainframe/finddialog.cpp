#include "kel3/mainframe/finddialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "kel3/mainframe/mainframe.h"

KelFindDialog::KelFindDialog(const QString& initialText, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("findDialog"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    text = new QLineEdit(initialText, this);
    text->setObjectName(QString::number(FIND_TEXT));
    wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    wholeWord->setObjectName(QString::number(WHOLE_WORD));
    matchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    matchCase->setObjectName(QString::number(MATCH_CASE));
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    up = new QRadioButton(QStringLiteral("&Up"), direction);
    up->setObjectName(QString::number(UP));
    down = new QRadioButton(QStringLiteral("&Down"), direction);
    down->setObjectName(QString::number(DOWN));
    down->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up);
    directionLayout->addWidget(down);

    auto* next = new QPushButton(QStringLiteral("&Find Next"), this);
    next->setObjectName(QStringLiteral("1"));
    next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(cancel, &QPushButton::clicked, this, [this] { terminate(); });
    next->setEnabled(!initialText.isEmpty());
    connect(text, &QLineEdit::textChanged, next,
            [next](const QString& value) { next->setEnabled(!value.isEmpty()); });

    auto* layout = new QGridLayout(this);
    // The label's access key takes the user to the text.
    auto* what = new QLabel(QStringLiteral("Fi&nd what:"), this);
    what->setBuddy(text);
    layout->addWidget(what, 0, 0);
    layout->addWidget(text, 0, 1);
    layout->addWidget(next, 0, 2);
    layout->addWidget(wholeWord, 1, 0, 1, 2);
    layout->addWidget(cancel, 1, 2);
    layout->addWidget(matchCase, 2, 0);
    layout->addWidget(direction, 2, 1);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

QString KelFindDialog::GetFindString() const {
    return text->text();
}

bool KelFindDialog::SearchDown() const {
    return !up->isChecked();
}

bool KelFindDialog::MatchCase() const {
    return matchCase->isChecked();
}

bool KelFindDialog::MatchWholeWord() const {
    return wholeWord->isChecked();
}

void KelFindDialog::send() {
    // The frame that owns the dialog answers it; the application makes it
    // with the main frame as its owner.
    if (auto* frame = dynamic_cast<CMainFrame*>(parentWidget())) frame->OnFindReplace(this);
}

void KelFindDialog::findNext() {
    if (terminating) return;
    findNextRequest = true;
    send();
    findNextRequest = false;
}

void KelFindDialog::terminate() {
    if (terminating) return;
    terminating = true;
    send();
    const bool active = isActiveWindow();
    hide();
    // The keyboard goes back to the window Find came from: a window manager
    // whose focus follows the mouse gives it to none while the pointer stays
    // where it was, and the next Ctrl+F would go nowhere.
    if (active && parentWidget() && parentWidget()->isVisible()) parentWidget()->activateWindow();
    deleteLater();
}

void KelFindDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // The keyboard comes to the text at once, the remembered pattern chosen
    // so that what is typed replaces it: a window manager whose focus
    // follows the mouse leaves a new window without the focus, and the
    // name typed would go to the main window.
    text->setFocus(Qt::ActiveWindowFocusReason);
    text->selectAll();
    activateWindow();
}

void KelFindDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    terminate();
}

void KelFindDialog::reject() {
    terminate();
}
