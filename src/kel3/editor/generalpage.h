// The General tab of the object editor: name, notes, automatic sizing and
// location link of the object, with its database, parent, time and
// duration shown. It gives the editor window its title; the editor reads
// its controls at OK, the page itself writes nothing into the model.
#pragma once

#include <QString>

#include "kel/model/kident.h"
#include "kel3/editor/editorpage.h"

class KelWindowContext;
class KelObject;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class KelGeneralPage : public KelEditorPage {
public:
    enum {
        IDD = 130,
        IDC_NAME = 1000,
        IDC_DATE = 1001,
        IDC_NOTES = 1002,
        IDC_LOCATION = 1004,
        IDC_DURATION_LABEL = 1007,
        IDC_DURATION = 1008,
        IDC_DATABASE = 1009,
        IDC_PARENT = 1011,
        IDC_AUTO_ADJUST = 1020,
        IDC_ADJUST_LINKS = 1021,
        IDC_LOCATION_LABEL = 1077,
    };

    KelGeneralPage(const KelWindowContext& context, const KelUIdent& parent, bool isNew,
                   KelObject* object, QWidget* parentWindow = nullptr);

    // Fills the controls and gives the editor window (the page's window)
    // its title.
    bool OnInitDialog();
    // Date = the text of the object's time; with markModified the editor
    // takes the time at OK.
    void updateDateText(bool markModified);

    bool isNewObject() const { return isNew; }
    const KelUIdent& getParent() const { return parent; }
    int getInitialLocationIndex() const { return initialLocationIndex; }

    QLineEdit* nameEdit() const { return name; }
    QLineEdit* dateEdit() const { return date; }
    QPlainTextEdit* notesEdit() const { return notes; }
    QComboBox* locationList() const { return location; }
    QCheckBox* autoAdjustBox() const { return autoAdjust; }
    QCheckBox* adjustLinksBox() const { return adjustLinks; }
    // The notes as stored: "\n" line ends.
    std::wstring notesText() const;

private:
    void OnAutoAdjust();

    bool isNew;
    KelUIdent parent;
    KelObject* object;
    int initialLocationIndex = -1;
    QString title;

    QComboBox* database;
    QComboBox* parentList;
    QLineEdit* name;
    QLineEdit* date;
    QCheckBox* autoAdjust;
    QCheckBox* adjustLinks;
    QLineEdit* duration;
    QComboBox* location;
    QLabel* locationLabel;
    QPlainTextEdit* notes;
};
