#include "kel3/common/languagecombobox.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitext.h"
#include "kel3/common/uitrace.h"

#include <exception>
#include <filesystem>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

const char* const kSortedProperty = "kelSorted";

// The place of text in a sorted box: after the entries that are not
// greater, as the sort style inserts.
int sortedPosition(const QComboBox* box, const QString& text) {
    int at = box->count();
    while (at > 0 && QString::compare(box->itemText(at - 1), text, Qt::CaseInsensitive) > 0)
        --at;
    return at;
}

void addEntry(QComboBox* box, const QString& text, const QVariant& data) {
    if (kelIsComboSorted(box))
        box->insertItem(sortedPosition(box, text), text, data);
    else
        box->addItem(text, data);
}

}  // namespace

void kelSetComboSorted(QComboBox* box, bool sorted) {
    if (box) box->setProperty(kSortedProperty, sorted);
}

bool kelIsComboSorted(const QComboBox* box) {
    return box && box->property(kSortedProperty).toBool();
}

int kelFindComboPrefix(const QComboBox* box, const QString& text) {
    if (!box) return -1;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

bool kelSelectComboString(QComboBox* box, const QString& text) {
    const int found = kelFindComboPrefix(box, text);
    if (found < 0) return false;
    box->setCurrentIndex(found);
    return true;
}

void fillCombo(QComboBox* box, const std::vector<std::wstring>& texts, const std::vector<int>& data,
               const std::wstring& selected, bool clear) {
    if (!box) return;
    const QSignalBlocker quiet(box);
    if (clear) box->clear();
    for (std::size_t i = 0; i < texts.size(); ++i)
        addEntry(box, wide(texts[i]), i < data.size() ? data[i] : 0);
    if (box->count() > 0) box->setCurrentIndex(0);
    if (!selected.empty() && !kelSelectComboString(box, wide(selected)) && box->count() > 0)
        box->setCurrentIndex(0);
}

void fillDialogCombo(QWidget* dialog, int controlId, const std::vector<std::wstring>& texts,
                     const std::vector<int>& data, const std::wstring& selected, bool clear) {
    if (!dialog) return;
    fillCombo(dialog->findChild<QComboBox*>(QString::number(controlId)), texts, data, selected,
              clear);
}

void fillDatabaseCombo(QComboBox* box, const std::string& selectedName, bool withNone) {
    std::vector<std::wstring> texts;
    std::vector<int> ids;
    if (withNone) {
        texts.push_back(L"<none>");
        ids.push_back(0);
    }
    for (const auto& [dbid, database] :
         KelApplication::instance(0)->getDatabases().getDatabaseMap()) {
        if (database.isUnloaded()) continue;
        texts.push_back(QString::fromStdString(database.getName()).toStdWString());
        ids.push_back(static_cast<int>(dbid));
    }
    fillCombo(box, texts, ids, QString::fromStdString(selectedName).toStdWString(), true);
}

void fillEventCombo(QWidget* dialog, int controlId, const KelUIdent& identity) {
    if (!dialog || identity.getDbid() == 0) return;
    KelDatabaseGroup& group = KelApplication::instance(0)->getDatabases();
    if (!group.hasDatabase(identity.getDbid())) return;
    const KelDatabaseInstance& database = group.getDatabase(identity.getDbid());
    const int language = KelApplication::instance(0)->getCurrentLanguage();
    std::vector<std::wstring> texts;
    std::vector<int> ids;
    for (const auto& [id, event] : database.getEvents()) {
        texts.push_back(event ? event->getName(language) : std::wstring());
        ids.push_back(static_cast<int>(id));
    }
    const bool ownEvent = identity.isSet() && identity.getKind() == KelObjectKind::EVENT &&
                          database.getEvents().count(identity.getId()) != 0;
    const std::wstring selected =
        ownEvent ? database.getEvents().at(identity.getId())->getName(language) : std::wstring();
    fillDialogCombo(dialog, controlId, texts, ids, selected, false);
    // Events may share a name: the text finds the first of them, the id the
    // event meant.
    auto* box = dialog->findChild<QComboBox*>(QString::number(controlId));
    if (!ownEvent || !box) return;
    const int exact = box->findData(static_cast<int>(identity.getId()));
    if (exact >= 0) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(exact);
    }
}

void fillDictionaryComboBox(QComboBox* box, const std::vector<std::string>& keys,
                            const std::vector<int>& data, const std::string& selectedKey,
                            bool clear) {
    if (!box) return;
    const QSignalBlocker quiet(box);
    const KelDictionaryRepository* dictionary = KelDictionaryRepository::getInstance();
    const int language = KelApplication::instance(0)->getCurrentLanguage();
    if (clear) box->clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const QString text = wide(toUpperFirstW(dictionary->lookup(keys[i], language)));
        addEntry(box, text, i < data.size() ? QVariant(data[i]) : QVariant());
    }
    if (!selectedKey.empty())
        kelSelectComboString(box, wide(toUpperFirstW(dictionary->lookup(selectedKey, language))));
}

void fillDictionaryCombo(QWidget* dialog, int controlId, const std::vector<std::string>& keys,
                         const std::vector<int>& data, const std::string& selectedKey, bool clear) {
    if (!dialog) return;
    auto* box = dialog->findChild<QComboBox*>(QString::number(controlId));
    if (box) fillDictionaryComboBox(box, keys, data, selectedKey, clear);
}

KelLanguageComboBox::KelLanguageComboBox(QWidget* parent) : QComboBox(parent) {
    kelSetComboSorted(this, true);
    // Only a choice of the user, not a refill, changes the language.
    connect(this, &QComboBox::activated, this, [this](int) { OnSelChange(); });
}

void KelLanguageComboBox::OnSelChange() {
    kelGuarded(
        [&] {
            const int index = currentIndex();
            if (index < 0) return;
            bool ok = false;
            const int language = itemData(index).toInt(&ok);
            KelApplication* model = KelApplication::instance(0);
            if (!ok || language == KEL_UNDEFINED_LANGUAGE ||
                language == model->getCurrentLanguage())
                return;
            model->setCurrentLanguage(language);
            model->getNotifier()->post(KelNotification(KelNotification::MODIFIED_LG, KelUIdent()));
            model->getNotifier()->dispatch(nullptr);
        },
        kelWithDetail("Changing the language"));
}

std::wstring kelLanguageName(int language, int displayLanguage) {
    return toUpperFirstW(std::wstring(
        KelLanguageRegistry::getInstance()->getLanguageName(language, displayLanguage, false)));
}

std::wstring kelLanguageCode(int language) {
    return QString::fromStdString(toUpper(getLanguageCode(language))).toStdWString();
}

bool kelHasDictionary(int language) {
    if (!KelDictionaryRepository::isPlainLanguageCode(getLanguageCode(language))) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(KelDictionaryRepository::getDictionaryPath(language),
                                            ec);
}
