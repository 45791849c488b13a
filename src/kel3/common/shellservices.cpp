#include "kel3/common/shellservices.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "kel3/common/filefilter.h"

namespace {

KelShellServices* g_installed = nullptr;
QString g_lastDirectory;

QString runFileDialog(QWidget* owner, QFileDialog::AcceptMode mode, const QString& proposed,
                      const QString& defaultExt, const QString& filter, int flags) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    const QStringList filters = kelQtFilters(filter);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultExt);
    if (!(flags & KelShellServices::OVERWRITE_PROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!g_lastDirectory.isEmpty()) dialog.setDirectory(g_lastDirectory);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    // As the system dialogs do, a typed name takes the chosen filter's extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, defaultExt](const QString& chosen) {
                         dialog.setDefaultSuffix(kelFilterSuffix(chosen, defaultExt));
                     });
    if (!filters.isEmpty()) dialog.setDefaultSuffix(kelFilterSuffix(filters.front(), defaultExt));
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return QString();
    g_lastDirectory = QFileInfo(chosen.front()).absolutePath();
    return chosen.front();
}

}  // namespace

KelShellServices* KelShellServices::instance() {
    static KelQtShellServices qtServices;
    return g_installed ? g_installed : &qtServices;
}

KelShellServices* KelShellServices::setInstance(KelShellServices* services) {
    KelShellServices* previous = g_installed;
    g_installed = services;
    return previous;
}

void KelQtShellServices::setStartDirectory(const QString& folder) {
    g_lastDirectory = folder;
}

int KelQtShellServices::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                   Buttons buttons, Icon icon) {
    QMessageBox box(owner);
    // Reports carry file names and database texts: never taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(caption);
    switch (icon) {
        case EXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case QUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case INFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        case STOP:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    switch (buttons) {
        case OK:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case OK_CANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case YES_NO_CANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case YES_NO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return ANSWER_OK;
        case QMessageBox::Yes:
            return ANSWER_YES;
        case QMessageBox::No:
            return ANSWER_NO;
        default:
            return buttons == OK ? ANSWER_OK : ANSWER_CANCEL;
    }
}

QString KelQtShellServices::openFileName(QWidget* owner, const QString& defaultExt,
                                         const QString& filter, int flags) {
    return runFileDialog(owner, QFileDialog::AcceptOpen, QString(), defaultExt, filter, flags);
}

QStringList KelQtShellServices::openFileNames(QWidget* owner, const QString& defaultExt,
                                              const QString& filter) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(kelQtFilters(filter));
    dialog.setDefaultSuffix(defaultExt);
    if (!g_lastDirectory.isEmpty()) dialog.setDirectory(g_lastDirectory);
    if (dialog.exec() != QDialog::Accepted) return QStringList();
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty()) g_lastDirectory = QFileInfo(chosen.front()).absolutePath();
    return chosen;
}

QString KelQtShellServices::saveFileName(QWidget* owner, const QString& proposed,
                                         const QString& defaultExt, const QString& filter,
                                         int flags) {
    return runFileDialog(owner, QFileDialog::AcceptSave, proposed, defaultExt, filter, flags);
}

QString KelQtShellServices::folderName(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, title,
                                             start.isEmpty() ? g_lastDirectory : start);
}

std::optional<QColor> KelQtShellServices::colour(QWidget* owner, const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, owner);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}
