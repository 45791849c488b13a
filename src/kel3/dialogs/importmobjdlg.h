// The modal Import Pictures dialog: a list of picture files becomes media
// objects of an open database, filed under an event and, on request, under
// child events per day, per month or per year, month and day, dated from
// the pictures' EXIF "DateTime". OK changes the model and posts the change
// notifications; the caller dispatches them.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "kel/model/kident.h"

class KelWindowContext;
class KelDatabaseInstance;
class KelEvent;
class KelTime;
enum class KelTimeUnit : int;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QRadioButton;

class KelImportMobjDlg : public QDialog {
public:
    enum { IDD = 158 };
    enum {
        IDC_NO_CHILD = 1007,
        IDC_CHILD_PER_FILE = 1008,
        IDC_CHILD_PER_DAY = 1009,
        IDC_CHILD_PER_MONTH = 1010,
        IDC_CHILD_PER_YMD = 1011,
        IDC_LIST = 1003,
        IDC_ADD = 1005,
        IDC_REMOVE = 1006,
        IDC_DATABASE = 1016,
        IDC_EVENT = 1017,
        IDC_AUTO_ADJUST = 1018,
        IDC_PROGRESS = 1021,
        IDC_ADD_FOLDER = 1023,
        IDC_FILE_COUNT = 1024,
        IDC_SKIP_UNDEFINED = 1076,
    };

    // The target picks the database shown first and the event offered first.
    KelImportMobjDlg(const KelWindowContext& context, const KelUIdent& target,
                     QWidget* parent = nullptr);

    bool OnInitDialog();
    void OnAdd();
    void OnAddFolder();
    void OnRemove();
    // Another database: its events replace those of the list.
    void OnSelChangeDatabase();
    // Imports and closes; stays open when the event is missing.
    void OnOK();
    void OnCancel() { reject(); }
    int exec() override;

    void addFile(const std::string& path);
    void updateFileCount();

    // The picture files of the folder's tree, as the folder command finds
    // them; none, with listed false, when the folder cannot be listed, and
    // then the error number of the listing in listingError (0 when no
    // system call failed).
    static std::vector<std::string> scanFolder(const std::string& folder, bool* listed = nullptr,
                                               int* listingError = nullptr);

    const KelUIdent& getTarget() const { return target; }
    QComboBox* databaseCombo() const { return databases; }
    QComboBox* eventCombo() const { return events; }
    QListWidget* fileList() const { return files; }
    QLabel* fileCountLabel() const { return fileCount; }
    QProgressBar* progressBar() const { return progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const KelWindowContext& context;
    // Whether the event box names one of its entries, not a typed name.
    bool isEventSelected() const;

    // OK in steps: the options, the database and event checked (a message,
    // and null, when they do not hold), then the files imported.
    struct Import;
    void readOptions(Import& import) const;
    KelDatabaseInstance* checkTarget(Import& import);
    void importFiles(Import& import, KelDatabaseInstance& db);
    void importFile(Import& import, KelDatabaseInstance& db, const std::string& path);
    // The child event the picture of the time goes under, made on the way.
    KelUIdent childEventOf(Import& import, KelDatabaseInstance& db, const KelTime& t);
    KelEvent* newChildEvent(Import& import, KelDatabaseInstance& db, const KelTime& t,
                            KelTimeUnit unit, const KelUIdent& under);

    KelUIdent target;
    QComboBox* databases;
    QComboBox* events;
    QListWidget* files;
    QLabel* fileCount;
    QProgressBar* progress;
    QRadioButton* modes[5];
    QCheckBox* autoAdjust;
    QCheckBox* skipUndefined;
    // Set while the event text is the user's own typing.
    bool eventTyped = false;
    bool initialised = false;
};
