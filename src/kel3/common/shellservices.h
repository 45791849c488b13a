// The dialogs of the window application behind one small interface, so
// that tests answer message boxes and file, folder and colour dialogs
// without a person. The Qt dialogs are the default.
#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

class KelShellServices {
public:
    enum Buttons { OK, OK_CANCEL, YES_NO_CANCEL, YES_NO };
    enum Icon { EXCLAMATION, QUESTION, INFORMATION, STOP };
    enum Answer { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };
    // File-dialog flags. WEB_ADDRESS: an http or https address typed as the
    // name is handed out as it stands, for the caller to download.
    enum { MUST_EXIST = 1, OVERWRITE_PROMPT = 2, WEB_ADDRESS = 4 };

    virtual ~KelShellServices() = default;

    virtual int messageBox(QWidget* owner, const QString& text, const QString& caption,
                           Buttons buttons, Icon icon) = 0;
    // The chosen path, or the empty text for Cancel. The filter is in the
    // resources' form ("Text|*.a|...||"); a name typed without extension
    // gets that of the chosen filter, else the default extension.
    virtual QString openFileName(QWidget* owner, const QString& defaultExt, const QString& filter,
                                 int flags) = 0;
    virtual QString saveFileName(QWidget* owner, const QString& proposed, const QString& defaultExt,
                                 const QString& filter, int flags) = 0;
    // Several existing files at once; empty for Cancel.
    virtual QStringList openFileNames(QWidget* owner, const QString& defaultExt,
                                      const QString& filter) {
        const QString one = openFileName(owner, defaultExt, filter, MUST_EXIST);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    virtual QString folderName(QWidget* owner, const QString& title, const QString& start) = 0;
    virtual std::optional<QColor> colour(QWidget* owner, const QColor& initial) = 0;

    // The installed services; the Qt dialogs when none is installed.
    static KelShellServices* instance();
    // Installs services (null: the Qt dialogs again) and returns the previous
    // ones; not owned.
    static KelShellServices* setInstance(KelShellServices* services);
};

class KelQtShellServices : public KelShellServices {
public:
    // The folder of the first file dialog; later ones open where the last
    // file was chosen.
    static void setStartDirectory(const QString& folder);

    int messageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon) override;
    QString openFileName(QWidget* owner, const QString& defaultExt, const QString& filter,
                         int flags) override;
    QString saveFileName(QWidget* owner, const QString& proposed, const QString& defaultExt,
                         const QString& filter, int flags) override;
    QStringList openFileNames(QWidget* owner, const QString& defaultExt,
                              const QString& filter) override;
    QString folderName(QWidget* owner, const QString& title, const QString& start) override;
    std::optional<QColor> colour(QWidget* owner, const QColor& initial) override;
};
