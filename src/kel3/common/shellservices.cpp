#include "kel3/common/shellservices.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <QApplication>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "kel3/common/filefilter.h"
#include "kel3/common/kel3messenger.h"

namespace {

KelShellServices* g_installed = nullptr;
QString g_lastDirectory;

// The system's reason why a path cannot name a file, empty when it can
// (a file not there yet can).
QString pathRefusal(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) return QString();
    const int code = errno;
    if (code != ENAMETOOLONG) return QString();
    return QString::fromStdString(std::system_category().message(code));
}

// A name the box can show in full, with the reason after it in sight: a
// long one keeps its start and its end (where the extension is).
QString shortenedName(const QString& name) {
    constexpr int kKept = 28;
    if (name.size() <= 2 * kKept + 1) return name;
    // A letter of two UTF-16 units is kept whole or not at all.
    const int head = name.at(kKept - 1).isHighSurrogate() ? kKept - 1 : kKept;
    const int tail = name.at(name.size() - kKept).isLowSurrogate() ? kKept - 1 : kKept;
    return name.left(head) + QChar(0x2026) + name.right(tail);
}

// An http or https address with a host, as File > Open takes it.
bool isWebAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// The file dialog with the typed name looked at as the shown folder holds
// it: a folder's name is entered, not taken for a file with the default
// extension; a name the system refuses is refused with its reason instead of
// a greyed button.
class KelFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // With WEB_ADDRESS, a typed address is the choice: it names no file here.
    void setTakesWebAddress(bool takes) { takesAddress = takes; }
    const QString& webAddress() const { return address; }

    void accept() override {
        if (QLineEdit* edit = nameEdit()) {
            const QString typed = edit->text();
            if (takesAddress && isWebAddress(typed)) {
                address = typed.trimmed();
                QDialog::accept();
                return;
            }
            if (!typed.isEmpty() && !typed.startsWith(u'~') && !typed.contains(u'"')) {
                const QString path = QDir(directory()).absoluteFilePath(typed);
                if (QFileInfo(path).isDir()) {
                    // The completion list of the name goes with it.
                    if (QCompleter* completer = edit->completer()) completer->popup()->hide();
                    setDirectory(path);
                    edit->clear();
                    return;
                }
                const QString named = withSuffix(path);
                const QString reason = pathRefusal(named);
                if (!reason.isEmpty()) {
                    kelError((shortenedName(withSuffix(typed)) + u'\n' + reason).toStdString(),
                             this);
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        QLineEdit* edit = nameEdit();
        if (!edit || watched) return;
        watched = true;
        // After the dialog's own look at the text, which greys the button for
        // a name too long without saying why.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& typed) {
            QPushButton* button = acceptButton();
            if (!button || button->isEnabled() || typed.isEmpty()) return;
            if (takesAddress && isWebAddress(typed)) {
                button->setEnabled(true);
                return;
            }
            if (!pathRefusal(withSuffix(QDir(directory()).absoluteFilePath(typed))).isEmpty())
                button->setEnabled(true);
        });
    }

private:
    // The name as the dialog hands it out: a typed name without a dot takes
    // the default extension, which may be what makes it too long.
    QString withSuffix(const QString& path) const {
        const QString suffix = defaultSuffix();
        if (suffix.isEmpty() || QFileInfo(path).fileName().contains(u'.')) return path;
        return path + u'.' + suffix;
    }
    QLineEdit* nameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    QPushButton* acceptButton() const {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!buttons) return nullptr;
        return buttons->button(acceptMode() == AcceptSave ? QDialogButtonBox::Save
                                                          : QDialogButtonBox::Open);
    }

    bool watched = false;
    bool takesAddress = false;
    QString address;
};

QString runFileDialog(QWidget* owner, QFileDialog::AcceptMode mode, const QString& proposed,
                      const QString& defaultExt, const QString& filter, int flags) {
    KelFileDialog dialog(owner);
    dialog.setTakesWebAddress(mode == QFileDialog::AcceptOpen &&
                              (flags & KelShellServices::WEB_ADDRESS));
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
    if (!dialog.webAddress().isEmpty()) return dialog.webAddress();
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
    // Over the window that asks, so that the window manager keeps it there.
    QMessageBox box(owner ? owner : QApplication::activeWindow());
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
    KelFileDialog dialog(owner);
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
