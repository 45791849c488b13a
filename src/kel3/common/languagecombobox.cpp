/*
 * Fills combo boxes with texts and their data, keeps the boxes marked as sorted in order, and lets
 * the user change the model's language through KelLanguageComboBox. The fill functions collect
 * texts and data side by side and pass them to addEntries, which picks the way to insert them.
 * They then select an entry by its text through kelSelectComboString. The box's signals are
 * blocked during a fill, so that slots do not take it for a choice.
 */
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitext.h"
#include "kel3/common/uitrace.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <numeric>

#include <QStandardItemModel>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// A dynamic property of the widget, so that a plain QComboBox can be marked without a class of its
// own.
const char* const kSortedProperty = "kelSorted";

// The place of text in a sorted box: after the entries that are not
// greater, as the sort style inserts.
int sortedPosition(const QComboBox* box, const QString& text) {
    // Searched from the end: among "a", "B", "b" a new "B" gets place 3, after both equal entries.
    // Entries that arrive in order need one comparison each.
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

bool lessCaseIgnored(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// lessCaseIgnored, the common head of plain ASCII letters compared here:
// QString's comparison folds each character, which a sort of a few hundred
// thousand names waits for.
bool lessCaseIgnoredFast(const QString& a, const QString& b) {
    // Must order exactly as lessCaseIgnored does, since addEntries sorts with this one and finds
    // the places with the other.
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t cx = x[i].unicode();
        char16_t cy = y[i].unicode();
        // Up to here both texts are equal but for case, so comparing the rests decides as the
        // whole texts would: for "Zoë" and "zoe" only "ë" and "e" are left.
        if (cx >= 0x80 || cy >= 0x80)
            return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive) < 0;
        // Folded to small letters, not capitals, as Qt's comparison does. It matters for the
        // characters between the two ranges: '_' (95) comes before 'a' (97) but after 'A' (65).
        if (cx >= u'A' && cx <= u'Z') cx = static_cast<char16_t>(cx + (u'a' - u'A'));
        if (cy >= u'A' && cy <= u'Z') cy = static_cast<char16_t>(cy + (u'a' - u'A'));
        if (cx != cy) return cx < cy;
    }
    // One text is the head of the other: "Ann" comes before "Anna". Equal lengths give false, as a
    // strict order needs.
    return a.size() < b.size();
}

bool inTextOrder(const QComboBox* box) {
    // Equal neighbours are in order, and so is a box with one entry or none. The binary search in
    // addEntries relies on this.
    for (int i = 1; i < box->count(); ++i)
        if (lessCaseIgnored(box->itemText(i), box->itemText(i - 1))) return false;
    return true;
}

// The entries as addEntry one after another leaves them, in one sorted
// pass: each after the entries not greater than it, so equal texts keep
// the order they came in, after those the box had. A box out of order, or
// on a model of its own, takes them one at a time as before.
void addEntries(QComboBox* box, const std::vector<QString>& texts,
                const std::vector<QVariant>& data) {
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    // The fast way writes rows straight into the model, so it needs standard items, and it would
    // pass by a maxCount that addItem and insertItem respect. A box not marked as sorted also goes
    // this way and simply gets its entries appended.
    if (!kelIsComboSorted(box) || !model || box->maxCount() != INT_MAX || !inTextOrder(box)) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            addEntry(box, texts[i], data[i]);
        return;
    }
    // Indices are sorted instead of the texts, so that data[i] stays with texts[i]. The sort has
    // to be stable to keep equal texts in the order they came.
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&texts](std::size_t a, std::size_t b) {
        return lessCaseIgnoredFast(texts[a], texts[b]);
    });
    // Read once before the first insertion and not updated after it; the places found in it hold
    // only because the runs go in from the back.
    std::vector<QString> present(static_cast<std::size_t>(box->count()));
    for (std::size_t i = 0; i < present.size(); ++i)
        present[i] = box->itemText(static_cast<int>(i));
    // Runs that go to one place, from the last place on, so that the places
    // before stay where they were.
    std::size_t end = order.size();
    // With b and d present and a, c, C, e to add: e goes to place 2, then c and C together to
    // place 1, then a to place 0, which gives a, b, c, C, d, e.
    while (end > 0) {
        const QString& last = texts[order[end - 1]];
        const auto place = static_cast<int>(
            std::upper_bound(present.begin(), present.end(), last, lessCaseIgnored) -
            present.begin());
        // The run is order[begin] to order[end - 1]. At place 0 all that is left joins it, since
        // nothing left is greater than last; testing for 0 first also keeps present[place - 1] in
        // range.
        std::size_t begin = end - 1;
        // An entry before it goes to the same place while it is not less
        // than the present entry there.
        while (begin > 0 &&
               (place == 0 || !lessCaseIgnored(texts[order[begin - 1]], present[place - 1])))
            --begin;
        QList<QStandardItem*> items;
        items.reserve(static_cast<qsizetype>(end - begin));
        for (std::size_t k = begin; k < end; ++k) {
            // QComboBox reads an entry's data from Qt::UserRole by default, so itemData and
            // findData work as after addItem. An invalid value is left unset.
            auto* item = new QStandardItem(texts[order[k]]);
            if (data[order[k]].isValid()) item->setData(data[order[k]], Qt::UserRole);
            items.append(item);
        }
        // The model takes ownership of the items. One call per run makes the box follow one change
        // instead of one per entry.
        model->invisibleRootItem()->insertRows(place, items);
        end = begin;
    }
}

}  // namespace

void kelSetComboSorted(QComboBox* box, bool sorted) {
    // Only sets the mark; entries already in the box are not reordered, so mark a box before
    // filling it.
    if (box) box->setProperty(kSortedProperty, sorted);
}

bool kelIsComboSorted(const QComboBox* box) {
    return box && box->property(kSortedProperty).toBool();
}

// Finds the first entry that begins with the text, not the closest one: in an unsorted box "Ann"
// may find an earlier "Anna". An empty text matches the first entry, which is why the fill
// functions test for one before they select.
int kelFindComboPrefix(const QComboBox* box, const QString& text) {
    if (!box) return -1;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

bool kelSelectComboString(QComboBox* box, const QString& text) {
    const int found = kelFindComboPrefix(box, text);
    // Without a match the current entry stays selected.
    if (found < 0) return false;
    box->setCurrentIndex(found);
    return true;
}

void fillCombo(QComboBox* box, const std::vector<std::wstring>& texts, const std::vector<int>& data,
               const std::wstring& selected, bool clear) {
    if (!box) return;
    const QSignalBlocker quiet(box);
    if (clear) box->clear();
    std::vector<QString> entries;
    std::vector<QVariant> values;
    entries.reserve(texts.size());
    values.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        entries.push_back(wide(texts[i]));
        // data may be shorter than texts; an entry without a value gets 0.
        values.emplace_back(i < data.size() ? data[i] : 0);
    }
    addEntries(box, entries, values);
    // This also happens when clear is false, so an earlier selection gives way to the first entry
    // unless selected is found below.
    if (box->count() > 0) box->setCurrentIndex(0);
    if (!selected.empty() && !kelSelectComboString(box, wide(selected)) && box->count() > 0)
        box->setCurrentIndex(0);
}

void fillDialogCombo(QWidget* dialog, int controlId, const std::vector<std::wstring>& texts,
                     const std::vector<int>& data, const std::wstring& selected, bool clear) {
    if (!dialog) return;
    // The controls have their id as object name. If the dialog has no such box, findChild gives
    // null and fillCombo returns at once.
    fillCombo(dialog->findChild<QComboBox*>(QString::number(controlId)), texts, data, selected,
              clear);
}

void fillDatabaseCombo(const KelWindowContext& context, QComboBox* box,
                       const std::string& selectedName, bool withNone) {
    std::vector<std::wstring> texts;
    std::vector<int> ids;
    if (withNone) {
        texts.push_back(L"<none>");
        ids.push_back(0);
    }
    for (const auto& [dbid, database] : context.model().getDatabases().getDatabaseMap()) {
        if (database.isUnloaded()) continue;
        texts.push_back(QString::fromStdString(database.getName()).toStdWString());
        ids.push_back(static_cast<int>(dbid));
    }
    fillCombo(box, texts, ids, QString::fromStdString(selectedName).toStdWString(), true);
}

void fillEventCombo(const KelWindowContext& context, QWidget* dialog, int controlId,
                    const KelUIdent& identity) {
    if (!dialog || identity.getDbid() == 0) return;
    const KelDatabaseInstance* found = context.openedDatabase(identity.getDbid());
    if (!found) return;
    const KelDatabaseInstance& database = *found;
    const int language = context.model().getCurrentLanguage();
    std::vector<std::wstring> texts;
    std::vector<int> ids;
    for (const auto& [id, event] : database.getEvents()) {
        // A null event still gets an entry, with an empty text, so that texts and ids stay in
        // step.
        texts.push_back(event ? event->getName(language) : std::wstring());
        ids.push_back(static_cast<int>(id));
    }
    // The identity may mean the database alone or an object of another kind. Only an event found
    // in this database is selected, and the count also makes sure that at() does not throw.
    const bool ownEvent = identity.isSet() && identity.getKind() == KelObjectKind::EVENT &&
                          database.getEvents().count(identity.getId()) != 0;
    const std::wstring selected =
        ownEvent ? database.getEvents().at(identity.getId())->getName(language) : std::wstring();
    // Entries already in the box stay, and the events join them.
    fillDialogCombo(dialog, controlId, texts, ids, selected, false);
    // Events may share a name: the text finds the first of them, the id the
    // event meant.
    auto* box = dialog->findChild<QComboBox*>(QString::number(controlId));
    if (!ownEvent || !box) return;
    // The id is cast to int as it was when stored. If it is not found, the choice made by text
    // stands.
    const int exact = box->findData(static_cast<int>(identity.getId()));
    if (exact >= 0) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(exact);
    }
}

void fillDictionaryComboBox(const KelWindowContext& context, QComboBox* box,
                            const std::vector<std::string>& keys, const std::vector<int>& data,
                            const std::string& selectedKey, bool clear) {
    if (!box) return;
    const QSignalBlocker quiet(box);
    const KelDictionaryRepository& dictionary = context.dictionaries();
    const int language = context.model().getCurrentLanguage();
    if (clear) box->clear();
    std::vector<QString> entries;
    std::vector<QVariant> values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The words are looked up before they are sorted, so the order follows the current
        // language and not the keys.
        entries.push_back(wide(toUpperFirstW(dictionary.lookup(keys[i], language))));
        // Unlike in fillCombo, a key without data gets an invalid value, which can be told from a
        // stored 0.
        values.push_back(i < data.size() ? QVariant(data[i]) : QVariant());
    }
    addEntries(box, entries, values);
    // The key goes through the same lookup as the entries, since only its word in this language
    // can match. No first entry is chosen in its place when it is empty or not found.
    if (!selectedKey.empty())
        kelSelectComboString(box, wide(toUpperFirstW(dictionary.lookup(selectedKey, language))));
}

void fillDictionaryCombo(const KelWindowContext& context, QWidget* dialog, int controlId,
                         const std::vector<std::string>& keys, const std::vector<int>& data,
                         const std::string& selectedKey, bool clear) {
    if (!dialog) return;
    auto* box = dialog->findChild<QComboBox*>(QString::number(controlId));
    if (box) fillDictionaryComboBox(context, box, keys, data, selectedKey, clear);
}

KelLanguageComboBox::KelLanguageComboBox(const KelWindowContext& context, QWidget* parent)
    : QComboBox(parent), context(context) {
    // OnSelChange expects the language number as the data of each entry, so whoever fills the box
    // has to store it there.
    kelSetComboSorted(this, true);
    // Only a choice of the user, not a refill, changes the language.
    connect(this, &QComboBox::activated, this, [this](int) { OnSelChange(); });
}

void KelLanguageComboBox::OnSelChange() {
    // Runs as a slot, and Qt does not support exceptions that leave one, so they end here.
    kelGuarded(
        [&] {
            const int index = currentIndex();
            if (index < 0) return;
            bool ok = false;
            const int language = itemData(index).toInt(&ok);
            KelApplication& model = context.model();
            // activated also comes when the user picks the entry that is already selected; this
            // ends there, without a notification.
            if (!ok || language == KEL_UNDEFINED_LANGUAGE || language == model.getCurrentLanguage())
                return;
            // Set before the notification goes out, so that a receiver that asks for the current
            // language gets the new one.
            model.setCurrentLanguage(language);
            model.getNotifier()->post(KelNotification(KelNotification::MODIFIED_LG, KelUIdent()));
            model.getNotifier()->dispatch(nullptr);
        },
        kelWithDetail("Changing the language"));
}

std::wstring kelLanguageName(const KelWindowContext& context, int language, int displayLanguage) {
    return toUpperFirstW(
        std::wstring(context.languages().getLanguageName(language, displayLanguage, false)));
}

std::wstring kelLanguageCode(int language) {
    return QString::fromStdString(toUpper(getLanguageCode(language))).toStdWString();
}

bool kelHasDictionary(int language) {
    // The code is checked before the language is turned into a path.
    if (!KelDictionaryRepository::isPlainLanguageCode(getLanguageCode(language))) return false;
    std::error_code ec;
    // With the error code passed, a path that cannot be examined gives false instead of an
    // exception and counts as no dictionary.
    return std::filesystem::is_regular_file(KelDictionaryRepository::getDictionaryPath(language),
                                            ec);
}
