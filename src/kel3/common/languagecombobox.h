// The combo-box fillers shared by the frames, bars and dialogs, and the
// language box of the main frame. Texts are wide, item data int; an entry
// is selected the way a Windows combo box's select-string does it: the
// first entry whose text begins with the given text, ignoring case.
#pragma once

#include <string>
#include <vector>

#include <QComboBox>

#include "kel/model/kident.h"

class KelWindowContext;
class QWidget;

// Boxes made sorted keep their entries in text order (case ignored), as a
// combo box with the sort style does; the others append.
void kelSetComboSorted(QComboBox* box, bool sorted);
bool kelIsComboSorted(const QComboBox* box);
// The first entry whose text begins with text, case ignored; -1 for none.
int kelFindComboPrefix(const QComboBox* box, const QString& text);
// Selects the entry found as above; false (selection unchanged) for none.
bool kelSelectComboString(QComboBox* box, const QString& text);

// Adds the texts with their item data (parallel lists; a text without data
// gets 0), after emptying the box when clear is set. The first entry is
// selected, then the entry of selected when it is not empty and found.
void fillCombo(QComboBox* box, const std::vector<std::wstring>& texts, const std::vector<int>& data,
               const std::wstring& selected, bool clear);
// fillCombo on the dialog's combo box of that control id (its object name).
void fillDialogCombo(QWidget* dialog, int controlId, const std::vector<std::wstring>& texts,
                     const std::vector<int>& data, const std::wstring& selected, bool clear);
// "<none>" (0) first when withNone is set, then the open databases that are
// loaded, by database id, with their ids; the box is emptied first.
void fillDatabaseCombo(const KelWindowContext& context, QComboBox* box,
                       const std::string& selectedName, bool withNone);
// The events of the identity's database by event id, with their ids, added
// without emptying the box; the identity's event is selected when it names
// one. Nothing when the database is not open.
void fillEventCombo(const KelWindowContext& context, QWidget* dialog, int controlId,
                    const KelUIdent& identity);
// Each key's dictionary text in the current language, first letter upper
// case, with the next item data while there is one; the entry of the
// selected key is selected by its text.
void fillDictionaryComboBox(const KelWindowContext& context, QComboBox* box,
                            const std::vector<std::string>& keys, const std::vector<int>& data,
                            const std::string& selectedKey, bool clear);
// fillDictionaryComboBox on the dialog's control, when both exist.
void fillDictionaryCombo(const KelWindowContext& context, QWidget* dialog, int controlId,
                         const std::vector<std::string>& keys, const std::vector<int>& data,
                         const std::string& selectedKey, bool clear);

// A language as captions and the language box name it: its name in the
// display language (with fallback), first letter upper case; empty when it
// has no name.
std::wstring kelLanguageName(const KelWindowContext& context, int language, int displayLanguage);
// The language's code in upper case ("EN").
std::wstring kelLanguageCode(int language);
// Whether the home directory holds the language's dictionary: only such a
// language can be offered as the display language.
bool kelHasDictionary(int language);

// The display languages (main frame, control 32835): choosing an entry
// makes its language current and announces MODIFIED_LG. Sorted entries.
class KelLanguageComboBox : public QComboBox {
public:
    explicit KelLanguageComboBox(const KelWindowContext& context, QWidget* parent = nullptr);
    // The reaction to a choice of the user.
    void OnSelChange();

private:
    const KelWindowContext& context;
};
