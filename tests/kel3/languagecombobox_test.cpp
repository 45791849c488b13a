// The combo-box fillers and the language box.
#include <gtest/gtest.h>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel3/common/languagecombobox.h"
#include "standinhost.h"

namespace {

// The texts come back in display order, so one comparison checks both which entries are there and
// how they are sorted.
QStringList texts(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

// toInt() gives 0 for an entry without data, so a 0 in this list can mean a stored zero or no data
// at all. Where the two must be told apart, a test asks isValid() of the item data.
QList<int> data(const QComboBox& box) {
    QList<int> out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemData(i).toInt();
    return out;
}

// Records the notifications of each dispatch.
class QueueRecorder : public KelListener {
public:
    // Appends to ops and never clears it, so a test sees the total over all dispatches, not just
    // the last queue.
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            ops.push_back(n.getOp());
    }
    std::vector<int> ops;
};

class ComboModelTest : public ::testing::Test {
protected:
    void SetUp() override { model = KelApplication::instance(0); }
    KelApplication* model = nullptr;
};

}  // namespace

TEST(FillCombo, SelectsByPrefixAndFallsBackToTheFirstEntry) {
    const struct {
        const wchar_t* selected;
        int index;
    } cases[] = {
        {L"", 0},         {L"Beta", 1}, {L"gam", 2},  // prefix, case ignored
        {L"Alphabet", 0}, {L"zzz", 0},                // not found: the first
    };
    for (const auto& c : cases) {
        QComboBox box;
        box.addItem("old");
        // There are three texts but two data values, so Gamma gets none and reads back as 0. The
        // last argument clears the box first, which removes "old".
        fillCombo(&box, {L"Alpha", L"Beta", L"Gamma"}, {7, 8}, c.selected, true);
        EXPECT_EQ(texts(box), (QStringList{"Alpha", "Beta", "Gamma"}));
        EXPECT_EQ(data(box), (QList<int>{7, 8, 0}));
        EXPECT_EQ(box.currentIndex(), c.index) << QString::fromStdWString(c.selected).toStdString();
    }
}

TEST(FillCombo, KeepsOldEntriesWithoutClearAndSortsSortedBoxes) {
    QComboBox plain;
    plain.addItem("zero");
    // Without clearing, the new entries go behind "zero" in the order given, b before a, because
    // this box does not sort.
    fillCombo(&plain, {L"b", L"a"}, {2, 1}, L"", false);
    EXPECT_EQ(texts(plain), (QStringList{"zero", "b", "a"}));
    EXPECT_EQ(plain.currentIndex(), 0);

    QComboBox sorted;
    kelSetComboSorted(&sorted, true);
    // Data must move with its text: delta is given first with 4 and ends last, still with 4. Bravo
    // and bravo differ in case alone and keep the order they were given in, 2 before 5.
    fillCombo(&sorted, {L"delta", L"Bravo", L"alpha", L"Charlie", L"bravo"}, {4, 2, 1, 3, 5},
              L"char", true);
    EXPECT_EQ(texts(sorted), (QStringList{"alpha", "Bravo", "bravo", "Charlie", "delta"}));
    EXPECT_EQ(data(sorted), (QList<int>{1, 2, 5, 3, 4}));
    EXPECT_EQ(sorted.currentText(), "Charlie");

    // A null box and a missing dialog control are ignored.
    fillCombo(nullptr, {L"x"}, {1}, L"x", true);
    QWidget dialog;
    fillDialogCombo(&dialog, 1001, {L"x"}, {1}, L"x", true);
    auto* control = new QComboBox(&dialog);
    // A dialog control is looked up by its object name, which is the id in decimal. Until this
    // line no child answers to 1001.
    control->setObjectName("1001");
    fillDialogCombo(&dialog, 1001, {L"x", L"y"}, {1, 2}, L"y", true);
    EXPECT_EQ(control->currentText(), "y");
}

TEST_F(ComboModelTest, DatabaseComboListsLoadedDatabasesById) {
    KelDatabaseGroup& group = model->getDatabases();
    const std::uint32_t first = group.createDatabase("Zeta");
    const std::uint32_t unloaded = group.createDatabase("Hidden");
    const std::uint32_t third = group.createDatabase("Alpha");
    // The unloaded database lies between two loaded ones, so the filler has to skip an id in the
    // middle of the range.
    group.getDatabase(unloaded).setUnloaded(true);

    QComboBox box;
    box.addItem("stale");
    fillDatabaseCombo(standInContext(), &box, "Alpha", true);
    EXPECT_EQ(texts(box), (QStringList{"<none>", "Zeta", "Alpha"}));
    EXPECT_EQ(data(box), (QList<int>{0, static_cast<int>(first), static_cast<int>(third)}));
    EXPECT_EQ(box.currentText(), "Alpha");

    fillDatabaseCombo(standInContext(), &box, "", false);
    EXPECT_EQ(texts(box), (QStringList{"Zeta", "Alpha"}));
    EXPECT_EQ(box.currentIndex(), 0);
    fillDatabaseCombo(standInContext(), &box, "Hidden", true);  // an unloaded name: the first entry
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST_F(ComboModelTest, DictionaryComboShowsWordsUpperFirst) {
    model->setHomeDir(KEL_DATA_HOME);
    const int en = getLanguageId("en");
    model->setDefaultLanguage(en);
    model->setCurrentLanguage(en);
    ASSERT_TRUE(KelDictionaryRepository::getInstance()->load(en));

    QComboBox box;
    // The words outnumber the data: Day gets 8, Year gets 4 and Event gets nothing. The selection
    // "year" finds Year, so case does not matter here either.
    fillDictionaryComboBox(standInContext(), &box, {"day", "year", "event"}, {8, 4}, "year", true);
    EXPECT_EQ(texts(box), (QStringList{"Day", "Year", "Event"}));
    EXPECT_EQ(box.itemData(0).toInt(), 8);
    EXPECT_EQ(box.itemData(1).toInt(), 4);
    EXPECT_FALSE(box.itemData(2).isValid());  // no more item data
    EXPECT_EQ(box.currentIndex(), 1);

    fillDictionaryComboBox(standInContext(), &box, {"location"}, {2}, "", false);
    EXPECT_EQ(texts(box).last(), "Location");
    // With no text to select and no clearing, Year stays current at index 1, although Location has
    // joined as the fourth entry.
    EXPECT_EQ(box.currentIndex(), 1);

    QWidget dialog;
    auto* control = new QComboBox(&dialog);
    control->setObjectName("1002");
    fillDictionaryCombo(standInContext(), &dialog, 1002, {"day", "year"}, {8, 4}, "day", true);
    EXPECT_EQ(control->currentText(), "Day");
    fillDictionaryCombo(standInContext(), nullptr, 1002, {"day"}, {8}, "day", true);
    KelDictionaryRepository::getInstance()->clear();
}

TEST_F(ComboModelTest, LanguageBoxChangesTheCurrentLanguageOnce) {
    const int en = getLanguageId("en");
    const int fr = getLanguageId("fr");
    model->setCurrentLanguage(en);
    QueueRecorder recorder;
    model->getNotifier()->addListener(&recorder, true);

    KelLanguageComboBox box(standInContext());
    EXPECT_TRUE(kelIsComboSorted(&box));
    // The texts are already in sorted order, so the indexes 0, 1 and 2 used below stand for en, fr
    // and the undefined language.
    fillCombo(&box, {L"English (EN)", L"Français (FR)", L"Undefined"},
              {en, fr, KEL_UNDEFINED_LANGUAGE}, L"English", true);
    EXPECT_TRUE(recorder.ops.empty());  // filling announces nothing

    box.setCurrentIndex(0);
    box.OnSelChange();  // already current
    box.setCurrentIndex(2);
    box.OnSelChange();  // the undefined language
    EXPECT_TRUE(recorder.ops.empty());
    EXPECT_EQ(model->getCurrentLanguage(), en);

    box.setCurrentIndex(1);
    // Qt emits activated for a choice of the user but not for setCurrentIndex(), so the test emits
    // it by hand.
    emit box.activated(1);  // as a choice of the user
    EXPECT_EQ(model->getCurrentLanguage(), fr);
    EXPECT_EQ(recorder.ops, std::vector<int>{KelNotification::MODIFIED_LG});
    // The recorder is a local variable, so it has to leave the notifier before it goes out of
    // scope.
    model->getNotifier()->removeListener(&recorder);
}
