// The event box of the Import Pictures dialog and the sorted fill behind it:
// which entries, in which order, with which item data and which selection,
// when the dialog opens and when another database is chosen; and the sorted
// fill into a box that already holds entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <QComboBox>
#include <QString>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "standinhost.h"

namespace {

// One row of a box. Texts are compared with their case, so "alpha" and "Alpha" in the wrong order
// make two lists differ.
struct Entry {
    QString text;
    int id;
    bool operator==(const Entry&) const = default;
};

// googletest finds this by the type's namespace and uses it in failure messages, where the third
// event reads "alpha"/3.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << '"' << e.text.toStdString() << "\"/" << e.id;
}

std::vector<Entry> entries(const QComboBox& box) {
    std::vector<Entry> out;
    for (int i = 0; i < box.count(); ++i)
        out.push_back({box.itemText(i), box.itemData(i).toInt()});
    return out;
}

// Names from few characters, letters in both cases, so that many compare
// equal.
std::vector<std::wstring> crowdedNames(int n) {
    // "[" lies between the upper and the lower case letters.
    const wchar_t letters[] = L"aAbBéÉ [1";
    std::vector<std::wstring> names;
    // A fixed seed gives the same names on each run. The arithmetic is unsigned, so it wraps
    // around without undefined behaviour.
    unsigned seed = 12345;
    for (int i = 0; i < n; ++i) {
        std::wstring name;
        seed = seed * 1103515245u + 12345u;
        // Lengths run from 0 to 3, so empty names occur too. The upper bits are taken because the
        // low bits of such a generator repeat after few steps.
        const int length = static_cast<int>((seed >> 16) % 4);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The nine characters have the indexes 0 to 8; the modulus keeps the closing null of
            // the array out.
            name += letters[(seed >> 16) % 9];
        }
        names.push_back(name);
    }
    return names;
}

// The order the box keeps: by text, case ignored; equal texts as they came.
std::vector<Entry> sortedAsTheBoxKeeps(std::vector<Entry> in) {
    // The sort has to be stable: the comparison treats "b" and "B" as equal, and their former
    // order must stay.
    std::stable_sort(in.begin(), in.end(), [](const Entry& a, const Entry& b) {
        return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    });
    return in;
}

class ImportEventBoxTest : public ::testing::Test {
protected:
    void SetUp() override { language = model()->getCurrentLanguage(); }
    static KelApplication* model() { return KelApplication::instance(0); }

    // The events get their ids in the order of the names, starting at 1, and the tests rely on
    // these numbers.
    std::uint32_t makeDatabase(const std::string& name, const std::vector<std::wstring>& names) {
        const std::uint32_t dbid = model()->newDatabase();
        KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
        db.setName(name);
        for (const std::wstring& eventName : names) {
            KelEvent event;
            event.setName(language, eventName);
            db.addEvent(event);
        }
        return dbid;
    }
    // The database's events as (name, id), by id.
    std::vector<Entry> eventsOf(std::uint32_t dbid) {
        std::vector<Entry> out;
        for (const auto& [id, event] : model()->getDatabases().getDatabase(dbid).getEvents())
            out.push_back(
                {QString::fromStdWString(event->getName(language)), static_cast<int>(id)});
        return out;
    }
    // The entries carry the database id as item data. Changing the index from code still sends
    // currentIndexChanged, by which the dialog learns of the choice.
    static void choose(KelImportMobjDlg& dialog, std::uint32_t dbid) {
        dialog.databaseCombo()->setCurrentIndex(
            dialog.databaseCombo()->findData(static_cast<int>(dbid)));
    }

    int language = 0;
};

}  // namespace

TEST_F(ImportEventBoxTest, NamesAreSortedCaseIgnoredAndEqualNamesKeepTheirIdOrder) {
    const std::uint32_t trips =
        makeDatabase("Trips", {L"delta", L"Bravo", L"alpha", L"", L"Émile", L"émile", L"bravo",
                               L"Alpha", L"zulu", L"Ève", L"eve", L"10", L"9", L"alpha beta"});
    // The order goes by character and not by language or number: "10" stands before "9", and
    // accented letters come after "zulu", with "Ève" before "Émile" since è precedes é. The second
    // value is the place in the list above, so the empty name is 4.
    const std::vector<Entry> expected = {
        {"", 4},      {"10", 12},   {"9", 13},    {"alpha", 3}, {"Alpha", 8}, {"alpha beta", 14},
        {"Bravo", 2}, {"bravo", 7}, {"delta", 1}, {"eve", 11},  {"zulu", 9},  {"Ève", 10},
        {"Émile", 5}, {"émile", 6},
    };
    // A target event is selected by its id, so of two equal names the right one is taken. A target
    // that is no event of the database leaves the first entry selected, here the empty name with
    // id 4.
    const struct {
        const char* what;
        KelUIdent target;
        int selectedId;
    } cases[] = {
        {"the database", KelUIdent(trips, 0, KelObjectKind::DB), 4},
        {"the second of two equal names", KelUIdent(trips, KelLIdent(8, KelObjectKind::EVENT)), 8},
        {"the first of two names equal but for case",
         KelUIdent(trips, KelLIdent(6, KelObjectKind::EVENT)), 6},
        {"an event the database does not hold",
         KelUIdent(trips, KelLIdent(99, KelObjectKind::EVENT)), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KelImportMobjDlg dialog(standInContext(), c.target);
        dialog.OnInitDialog();
        EXPECT_EQ(entries(*dialog.eventCombo()), expected);
        EXPECT_EQ(dialog.eventCombo()->currentData().toInt(), c.selectedId);
        EXPECT_EQ(dialog.eventCombo()->currentText(),
                  dialog.eventCombo()->itemText(dialog.eventCombo()->currentIndex()));
    }
}

TEST_F(ImportEventBoxTest, ChoosingAnotherDatabaseRefillsInTheSameOrder) {
    // Up to three characters out of nine give 1 + 9 + 81 + 729 = 820 different names, so among
    // 3000 events many names must repeat and the order of equal ones is really put to the test.
    const std::uint32_t trips = makeDatabase("Trips", crowdedNames(3000));
    const std::uint32_t other = makeDatabase("Other", {L"b", L"B", L"a"});
    const std::vector<Entry> tripsSorted = sortedAsTheBoxKeeps(eventsOf(trips));
    ASSERT_EQ(tripsSorted.size(), 3000u);

    KelImportMobjDlg dialog(standInContext(),
                            KelUIdent(trips, KelLIdent(2000, KelObjectKind::EVENT)));
    dialog.OnInitDialog();
    EXPECT_EQ(entries(*dialog.eventCombo()), tripsSorted);
    EXPECT_EQ(dialog.eventCombo()->currentData().toInt(), 2000);

    choose(dialog, other);
    EXPECT_EQ(entries(*dialog.eventCombo()), (std::vector<Entry>{{"a", 3}, {"b", 1}, {"B", 2}}));
    // The dialog's target is an event of the other database, so the first entry is selected.
    EXPECT_EQ(dialog.eventCombo()->currentIndex(), 0);

    // Back to the target's database: its event is selected again.
    choose(dialog, trips);
    EXPECT_EQ(entries(*dialog.eventCombo()), tripsSorted);
    EXPECT_EQ(dialog.eventCombo()->currentData().toInt(), 2000);
}

TEST(SortedFill, NewEntriesGoAfterEqualOnesAlreadyThere) {
    QComboBox sorted;
    kelSetComboSorted(&sorted, true);
    // The sorted box turns "d", "b" into b, d. The fill below, called with false, keeps both and
    // puts "B" and then the second "b" behind the first, and "D" behind "d".
    fillCombo(&sorted, {L"d", L"b"}, {4, 2}, L"", true);
    fillCombo(&sorted, {L"e", L"B", L"a", L"c", L"D", L"b"}, {5, 20, 1, 3, 40, 21}, L"c", false);
    EXPECT_EQ(
        entries(sorted),
        (std::vector<Entry>{
            {"a", 1}, {"b", 2}, {"B", 20}, {"b", 21}, {"c", 3}, {"d", 4}, {"D", 40}, {"e", 5}}));
    EXPECT_EQ(sorted.currentText(), "c");

    // Entries put in out of order stay where they are; each new one goes
    // after the last entry from the end that is not greater.
    QComboBox mixed;
    // Added before the box is set to sorted, so "z" stays in front of "a".
    mixed.addItem("z", 26);
    mixed.addItem("a", 1);
    kelSetComboSorted(&mixed, true);
    // Searched from the end, "b" stops at "a" and goes behind it; "0" finds both "a" and "z"
    // greater and becomes the first entry; "m" stops at the "b" just added.
    fillCombo(&mixed, {L"b", L"0", L"m"}, {2, 0, 13}, L"", false);
    EXPECT_EQ(entries(mixed),
              (std::vector<Entry>{{"0", 0}, {"z", 26}, {"a", 1}, {"b", 2}, {"m", 13}}));
}

TEST(SortedFill, AManyEntryFillIsTheStableSortOfItsTexts) {
    const std::vector<std::wstring> names = crowdedNames(5000);
    std::vector<int> ids(names.size());
    // Numbers the names from 1 as they come, so that rows with equal text can be told apart by
    // their id.
    std::iota(ids.begin(), ids.end(), 1);
    std::vector<Entry> in;
    for (std::size_t i = 0; i < names.size(); ++i)
        in.push_back({QString::fromStdWString(names[i]), ids[i]});
    QComboBox box;
    kelSetComboSorted(&box, true);
    fillCombo(&box, names, ids, L"", true);
    EXPECT_EQ(entries(box), sortedAsTheBoxKeeps(in));
    EXPECT_EQ(box.currentIndex(), 0);
}
