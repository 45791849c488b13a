// The property list and the Properties page offscreen: the rows of each
// object kind, enumeration and sub-enumeration values chosen in the
// drop-down, strings in the edit box, and what applying the list keeps.
#include <gtest/gtest.h>

#include <sstream>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>

#include "kel/io/exif.h"
#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel3/common/propertyedit.h"
#include "kel3/editor/propertiespage.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

using K = KelObjectKind;

// The first component is the same for every id built here, and the id defaults to 1. A parent
// therefore needs another number to be told apart from its object, which is why init passes 2 for
// it.
KelUIdent ident(int kind, std::uint32_t id = 1) {
    return KelUIdent(1, id, kind);
}

// Gives one entry per row in row order, so comparing the result with a literal list checks the
// number and order of the rows too. A cell without an item reads as "", just like one with an
// empty text.
std::vector<std::string> column(const QTableWidget& list, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < list.rowCount(); ++r)
        out.push_back(list.item(r, c) ? list.item(r, c)->text().toStdString() : "");
    return out;
}

std::vector<std::string> entries(const QComboBox& combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo.count(); ++i)
        out.push_back(combo.itemText(i).toStdString());
    return out;
}

// Goes through the set's stream operator, so that two sets can be compared in one check on
// everything the operator writes.
std::string text(const KelPropertySet& set) {
    std::ostringstream out;
    out << set;
    return out.str();
}

// The marker "<absent>" keeps a property that is missing apart from one stored with an empty text.
// The tests need this to tell erasing from blanking.
std::string valueOf(const KelPropertySet& set, const std::string& name) {
    KelPropertyValue value;
    if (!set.get(name, value)) return "<absent>";
    return value.getConstValue().getText();
}

// Writes straight into the set, past the list and its definitions. A test can thus plant names
// without a definition and values that no drop-down offers.
void setValue(KelPropertySet& set, const std::string& name, const std::string& value) {
    set.set(name, KelPropertyValue(QyValue(value), false, true, false), true);
}

// Every row needs an item in the first column, as its text is read unchecked. The first match wins
// and -1 means no such row, so callers test the result before using it where the label may be
// missing.
int rowOf(const QTableWidget& list, const QString& label) {
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.item(r, 0)->text() == label) return r;
    return -1;
}

// The point is in viewport coordinates, which is what visualRect returns. beginPropertyEdit and
// the mouse events below find their row and column from it.
QPoint valueCell(QTableWidget& list, int row) {
    return list.visualRect(list.model()->index(row, 1)).center();
}

// Looks the value up within one property's definition, in whatever table was loaded last, so the
// same value name can give another id under another property.
int valueId(const std::string& property, const std::string& value) {
    return KelPropertyManager::instance()
        ->getPropertyTable()
        .getProperty(property)
        .findValueIdByName(value);
}

// Two enumerations of events with values of the same names.
const char* const kTwinEnumerations = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<property-manager version="1.2">
  <property name="alpha" group="prop" class="enumeration" readonly="false" persistent="true" internal="false">
    <name lg="en" val="alpha"/>
    <enumeration object="event" parent="any-none">
      <value name="yes"><name lg="en" val="yes (alpha)"/></value>
      <value name="no"><name lg="en" val="no (alpha)"/></value>
    </enumeration>
  </property>
  <property name="beta" group="prop" class="enumeration" readonly="false" persistent="true" internal="false">
    <name lg="en" val="beta"/>
    <enumeration object="event" parent="any-none">
      <value name="yes"><name lg="en" val="yes (beta)"/></value>
      <value name="no"><name lg="en" val="no (beta)"/></value>
    </enumeration>
  </property>
</property-manager>
)xml";

// Camera maker as a string and camera model as an EXIF value of media objects.
const char* const kPictureProperties = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<property-manager version="1.2">
  <property name="Make" group="exif" class="exif" readonly="false" persistent="false" internal="false">
    <name lg="en" val="camera maker"/>
    <string object="mobject" parent="any-none"/>
  </property>
  <property name="Model" group="exif" class="exif" readonly="true" persistent="false" internal="false">
    <name lg="en" val="camera model"/>
    <exif object="mobject" parent="any-none"/>
  </property>
</property-manager>
)xml";

// A JPEG whose EXIF block holds Make "Canon" and Model "EOS".
std::string cameraJpeg() {
    // Each piece passes its length, since the zero bytes would otherwise end the literal early.
    // "EOS" and its zero fill the four value bytes of their entry, but "Canon" with its zero takes
    // six, so its entry holds the offset 0x26 instead: 8 + 2 + 12 + 12 + 4 = 38, where the last
    // piece begins. Adding or resizing a piece before it shifts that offset.
    const std::string tiff = std::string("II\x2A\0\x08\0\0\0", 8) + std::string("\x02\0", 2) +
                             std::string("\x0F\x01\x02\0\x06\0\0\0\x26\0\0\0", 12) +
                             std::string("\x10\x01\x02\0\x04\0\0\0EOS\0", 12) +
                             std::string("\0\0\0\0", 4) + std::string("Canon\0", 6);
    // The segment length counts its own two bytes and the six of "Exif\0\0": 44 + 8 = 52. It is
    // written high byte first, unlike the numbers inside the block, which are low byte first.
    const std::size_t length = tiff.size() + 8;
    return std::string("\xFF\xD8\xFF\xE1", 4) + char(length >> 8) + char(length & 0xFF) +
           std::string("Exif\0\0", 6) + tiff + std::string("\xFF\xDA\0\x02\xFF\xD9", 6);
}

}  // namespace

// Drives the property list without a page around it. A test fills the table from a property set
// with init, edits cells through doubleClick and choose, and calls applyPropertyList to carry the
// rows back into a set. Until that last call the edits live in the table alone.
class PropertyListTest : public ::testing::Test {
protected:
    // The application, dictionary and property manager are singletons that outlive a test. Loading
    // a file replaces the definitions in force, so the shipped ones are loaded again here;
    // otherwise the small sets that some tests load would still apply in the next one.
    void SetUp() override {
        KelApplication* app = KelApplication::instance(0);
        app->setHomeDir(KEL_DATA_HOME);
        app->setCurrentLanguage(getEnglishLanguageId());
        KelDictionaryRepository::getInstance()->load(getEnglishLanguageId());
        ASSERT_TRUE(KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) +
                                                         "/config/properties.xml"));
        list.resize(700, 400);
    }

    // A parent kind of 0 stands for no parent and gives a default id. The method may be called
    // repeatedly in one test: the rows of the earlier call are replaced. The ids are kept because
    // doubleClick has to hand the same ones to beginPropertyEdit.
    void init(int kind, int parentKind, const KelPropertySet& set) {
        oid = ident(kind);
        poid = parentKind ? ident(parentKind, 2) : KelUIdent();
        initPropertyList(standInContext(), &list, oid, poid, set, edit, combo);
    }
    // Calls beginPropertyEdit directly rather than sending a mouse event. A failed ASSERT leaves
    // only this helper, not the test that called it, so tests check isEditing themselves where the
    // rest depends on it.
    void doubleClick(const QString& label) {
        const int row = rowOf(list, label);
        ASSERT_GE(row, 0) << label.toStdString();
        beginPropertyEdit(standInContext(), oid, poid, &list, edit, combo, valueCell(list, row));
    }
    // Picks an entry of the running drop-down and ends the edit.
    void choose(const QString& text) {
        ASSERT_TRUE(combo->isEditing());
        const int index = combo->findText(text);
        // Index -1 would deselect everything, and ending the edit would then leave the old cell
        // text, so a missing entry has to stop here.
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        EXPECT_TRUE(combo->endEdit());
    }

    RecordingMessenger messenger;
    QTableWidget list;
    // Both editors are null until the first init, which sets them, so no test may touch them
    // before that.
    KelPropertyEdit* edit = nullptr;
    KelPropertyComboCtrl* combo = nullptr;
    KelUIdent oid, poid;
};

// All cases share one table, so rows left over from the case before would show up as wrong labels.
// The parent matters as well as the kind: a relation has two rows under a person and none without
// a parent.
TEST_F(PropertyListTest, EachKindListsTheDefinitionsThatApplyToIt) {
    using Labels = std::vector<std::string>;
    struct Case {
        int kind, parentKind;
        Labels labels;
    } cases[] = {
        {K::EVENT, 0, {"Class", "Sub-class"}},
        {K::EVENT, K::EVENT, {"Class", "Sub-class"}},
        {K::PERSON, 0, {"Gender", "Occupation"}},
        {K::RELATION, K::PERSON, {"Class", "Sub-class"}},
        {K::RELATION, 0, {}},
        {K::LOCATION, 0, {}},  // its feature type is internal
        {K::WORK, 0, {}},
        {K::PICTURE, 0, {}},
        {K::DB,
         0,
         {"URL", "Author", "Character set", "Copyright", "Creation date", "Destination", "Format",
          "Last modification date", "Source", "Version", "ZO-RAK version"}},
    };
    for (const Case& c : cases) {
        init(c.kind, c.parentKind, KelPropertySet());
        EXPECT_EQ(column(list, 0), c.labels) << c.kind << "/" << c.parentKind;
    }
    // Header, and the flag of read-only definitions.
    EXPECT_EQ(list.columnCount(), 3);
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Value");
    // These checks read the table as the last case left it. That has to stay the K::DB case, as
    // the other kinds have neither label and rowOf would give -1, which is no index into the
    // vector.
    EXPECT_EQ(column(list, 2)[rowOf(list, "Character set")], "read-only");
    EXPECT_EQ(column(list, 2)[rowOf(list, "Author")], "");
}

// The class has to be chosen before the sub-class, because the sub-class drop-down is filled
// according to the class cell at the moment it opens.
TEST_F(PropertyListTest, EnumerationAndSubEnumerationValuesAreShownChosenAndApplied) {
    KelPropertySet set;
    setValue(set, "class", "life");
    setValue(set, "sub-class", "birth");
    init(K::EVENT, 0, set);
    EXPECT_EQ(column(list, 1), (std::vector<std::string>{"Life", "Birth"}));
    // A row carries the id of its value next to the text shown. Choosing another entry has to move
    // both, as checked again after "Monarchy".
    EXPECT_EQ(propertyRowId(&list, 0), valueId("class", "life"));
    EXPECT_EQ(propertyRowId(&list, 1), valueId("sub-class", "birth"));

    doubleClick("Class");
    EXPECT_EQ(entries(*combo), (std::vector<std::string>{"Life", "Monarchy"}));
    choose("Monarchy");
    EXPECT_EQ(list.item(0, 1)->text(), "Monarchy");
    EXPECT_EQ(propertyRowId(&list, 0), valueId("class", "monarchy"));
    // The sub-class offers the values under the class chosen in the row above.
    doubleClick("Sub-class");
    EXPECT_EQ(entries(*combo), (std::vector<std::string>{"Title"}));
    choose("Title");

    // The result tells whether the set changed: true here, and false for the second call below,
    // when rows and set already agree.
    EXPECT_TRUE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(valueOf(set, "class"), "monarchy");
    // The label and the stored name differ: the entry shown as "Title" is written as "other". Code
    // that stored the visible text would fail here.
    EXPECT_EQ(valueOf(set, "sub-class"), "other");
    EXPECT_FALSE(applyPropertyList(standInContext(), &list, set));

    // A relation under a person has classes of its own.
    KelPropertySet relation;
    init(K::RELATION, K::PERSON, relation);
    doubleClick("Class");
    EXPECT_EQ(entries(*combo), (std::vector<std::string>{"Civil", "Genealogy"}));
    choose("Civil");
    doubleClick("Sub-class");
    EXPECT_EQ(entries(*combo),
              (std::vector<std::string>{"Cohabitation", "Engagement", "Marriage"}));
    // The entry chosen gives its value; the box takes no typed text.
    choose("Engagement");
    EXPECT_TRUE(applyPropertyList(standInContext(), &list, relation));
    EXPECT_EQ(valueOf(relation, "class"), "civil");
    EXPECT_EQ(valueOf(relation, "sub-class"), "engagement");
}

// endEdit moves the text from the box to the cell, and only applyPropertyList moves it on to the
// set. An emptied string is removed from the set rather than stored as an empty one.
TEST_F(PropertyListTest, StringsAreEditedInPlaceAndClearingOneErasesIt) {
    KelPropertySet set;
    init(K::PERSON, 0, set);
    doubleClick("Occupation");
    ASSERT_TRUE(edit->isEditing());
    EXPECT_EQ(edit->text(), "");
    edit->setText("baker");
    edit->endEdit();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(list.item(rowOf(list, "Occupation"), 1)->text(), "baker");
    EXPECT_TRUE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(valueOf(set, "occupation"), "baker");
    // valueOf yields only the text, so the flags that applying gave the new value are read from
    // the value itself.
    KelPropertyValue stored;
    set.get("occupation", stored);
    EXPECT_FALSE(stored.isReadOnly());
    EXPECT_TRUE(stored.isPersistent());

    // The list is filled again from the set that was just written, so this round starts from a
    // property that exists. Clearing has something to erase, and applying therefore reports a
    // change.
    init(K::PERSON, 0, set);
    EXPECT_EQ(list.item(rowOf(list, "Occupation"), 1)->text(), "baker");
    doubleClick("Occupation");
    edit->setText("");
    edit->endEdit();
    EXPECT_TRUE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(valueOf(set, "occupation"), "<absent>");
}

// Both editors are checked after each refused click, since either one could have been opened by
// mistake.
TEST_F(PropertyListTest, ReadOnlyPropertiesAndOtherColumnsOpenNoEditor) {
    KelPropertySet set;
    // The row gets a value so that it is refused for being read-only and not for being empty.
    setValue(set, "charset", "UTF-8");
    init(K::DB, 0, set);
    doubleClick("Character set");
    EXPECT_FALSE(edit->isEditing());
    EXPECT_FALSE(combo->isEditing());
    // A double click on the Property column edits nothing either.
    beginPropertyEdit(standInContext(), oid, poid, &list, edit, combo,
                      list.visualRect(list.model()->index(rowOf(list, "Author"), 0)).center());
    EXPECT_FALSE(edit->isEditing());
    // The same row opens once the click falls on its value column, which shows that the refusal
    // above came from the column and not from the row.
    doubleClick("Author");
    EXPECT_TRUE(edit->isEditing());
}

// Each planted property is at risk for a reason of its own: a value outside the enumeration, a
// name without a definition, a definition for another kind of object, an internal one, and an
// ordinary string that must simply survive.
TEST_F(PropertyListTest, ApplyingKeepsWhatTheUserDidNotClear) {
    KelPropertySet set;
    setValue(set, "gender", "alien");           // no listed value
    setValue(set, "no such property", "kept");  // no definition, so no row
    setValue(set, "class", "life");             // does not apply to persons
    setValue(set, "location.ftype", "6");       // internal
    setValue(set, "occupation", "smith");
    // Taken as a copy before the list sees the set, so the comparison below catches a change to
    // any of the five properties.
    const KelPropertySet before = set;
    init(K::PERSON, 0, set);
    // The unknown value shows as a blank cell, yet applying must not take that blank for a cleared
    // one. A string the user empties is erased, while "alien" stays until another value is chosen.
    EXPECT_EQ(list.item(rowOf(list, "Gender"), 1)->text(), "");
    EXPECT_FALSE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(text(set), text(before));

    // Choosing a listed value replaces the unknown one.
    doubleClick("Gender");
    EXPECT_EQ(entries(*combo), (std::vector<std::string>{"Female", "Male", "Undetermined"}));
    choose("Female");
    EXPECT_TRUE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(valueOf(set, "gender"), "female");
    EXPECT_EQ(valueOf(set, "no such property"), "kept");
    EXPECT_EQ(valueOf(set, "class"), "life");
    EXPECT_EQ(valueOf(set, "occupation"), "smith");

    // An empty list over an empty set changes nothing.
    KelPropertySet empty;
    init(K::EVENT, 0, empty);
    EXPECT_FALSE(applyPropertyList(standInContext(), &list, empty));
    EXPECT_TRUE(empty.getProperties().empty());
}

// In a box that is not editable, Qt ignores setEditText, so "Sub-class" never reaches the cell.
// The selection stays on "Life", ending the edit writes the same value back, and applying then
// finds no change.
TEST_F(PropertyListTest, ARowLabelIsNeitherOfferedNorTyped) {
    KelPropertySet set;
    setValue(set, "class", "life");
    init(K::EVENT, 0, set);
    doubleClick("Class");
    ASSERT_TRUE(combo->isEditing());
    EXPECT_EQ(combo->findText("Sub-class"), -1);
    // The box takes no typed text: the cell keeps the value chosen.
    combo->setEditText("Sub-class");
    EXPECT_TRUE(combo->endEdit());
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_EQ(list.item(0, 1)->text(), "Life");
    EXPECT_FALSE(combo->isEditing());
    EXPECT_FALSE(applyPropertyList(standInContext(), &list, set));
    // Without a running edit there is nothing to refuse.
    EXPECT_TRUE(combo->endEdit());
}

// The text is put directly into the cell to get one that matches no entry. The drop-down must then
// open with nothing selected instead of falling back to its first entry, which would overwrite the
// cell when the edit ends.
TEST_F(PropertyListTest, AValueNoneOfTheOfferedOnesIsKeptWhenNothingIsChosen) {
    KelPropertySet set;
    setValue(set, "class", "life");
    init(K::EVENT, 0, set);
    // A value the file brought that the definition does not offer.
    list.item(0, 1)->setText("Folklore");
    doubleClick("Class");
    ASSERT_TRUE(combo->isEditing());
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(combo->endEdit());
    EXPECT_EQ(list.item(0, 1)->text(), "Folklore");
}

// Both definitions use the value names "yes" and "no", so a search by value name alone could
// return alpha's "no" for beta. Row text, row id and the applied set are each checked against
// beta.
TEST_F(PropertyListTest, ValuesOfTheSameNameStayWithTheirOwnProperty) {
    TempDir dir;
    // These two definitions take the place of the shipped ones, which is why an event now has just
    // these rows. The next SetUp brings the shipped ones back.
    ASSERT_TRUE(KelPropertyManager::instance()->load(dir.write("twins.xml", kTwinEnumerations)));
    KelPropertySet set;
    setValue(set, "beta", "no");
    init(K::EVENT, 0, set);
    // The labels are shown with a capital although the definitions spell them in lower case; the
    // same holds for "No (beta)" below.
    ASSERT_EQ(column(list, 0), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(list.item(1, 1)->text(), "No (beta)");
    EXPECT_EQ(propertyRowId(&list, 1), valueId("beta", "no"));
    EXPECT_FALSE(applyPropertyList(standInContext(), &list, set));
    EXPECT_EQ(valueOf(set, "alpha"), "<absent>");
    EXPECT_EQ(valueOf(set, "beta"), "no");
}

// The positions are recorded as passed in. The separator added at 0 does not turn the later 2 into
// 3.
TEST_F(PropertyListTest, TheObjectPropertyComboRecordsItsSeparators) {
    KelObjectPropertyComboCtrl combo;
    combo.addItems({"a", "b", "c"});
    combo.addSeparator(0);
    combo.addSeparator(2);
    EXPECT_EQ(combo.getSeparators(), (std::set<int>{0, 2}));
}

// Runs the real page over an object and reaches it by events, as a user would. SetUp is inherited
// for the language and the definitions, but the table and the editors here are the page's own,
// fetched through its getters.
class PropertiesPageTest : public PropertyListTest {
protected:
    // sendEvent delivers at once and to the given widget, so no focus is needed, and it does not
    // take ownership, so the event can live on the stack.
    void sendKey(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // The event goes to the viewport and not to the table, because an item view gets its mouse
    // events there and the point is relative to it.
    void doubleClickPage(KelPropertiesPage& page, const QString& label) {
        QTableWidget* l = page.getList();
        const int row = rowOf(*l, label);
        ASSERT_GE(row, 0);
        const QPoint at = valueCell(*l, row);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, l->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(l->viewport(), &click);
    }
};

// The page holds finished edits in its rows. isModified is more than a query: it applies the rows
// to the object's set and reports whether that changed anything, so a second call returns false.
TEST_F(PropertiesPageTest, ThePageEditsTheObjectsOwnSetOnlyWhenAsked) {
    KelObject person(1, ident(K::PERSON));
    setValue(person.getPropertySet(), "gender", "male");
    KelPropertiesPage page(standInContext(), &person);
    page.resize(700, 400);
    page.show();
    QTableWidget* l = page.getList();
    EXPECT_EQ(column(*l, 0), (std::vector<std::string>{"Gender", "Occupation"}));
    EXPECT_EQ(column(*l, 1), (std::vector<std::string>{"Male", ""}));

    doubleClickPage(page, "Occupation");
    ASSERT_TRUE(page.getEdit()->isEditing());
    page.getEdit()->insert("weaver");
    // Return ends the edit and goes no further.
    sendKey(page.getEdit(), Qt::Key_Return);
    EXPECT_FALSE(page.getEdit()->isEditing());
    // The edit is over and the cell holds "weaver", but nothing has asked the page yet, so the
    // object is still untouched.
    EXPECT_EQ(valueOf(person.getPropertySet(), "occupation"), "<absent>");

    // Escape undoes the typing first.
    doubleClickPage(page, "Occupation");
    page.getEdit()->insert("x");
    sendKey(page.getEdit(), Qt::Key_Escape);
    // Without the undo the cell would now read "weaverx".
    EXPECT_EQ(l->item(1, 1)->text(), "weaver");

    doubleClickPage(page, "Gender");
    ASSERT_TRUE(page.getCombo()->isEditing());
    // The choice is left unfinished on purpose. isModified has to end the running edit first, or
    // "Female" would be missing from the set.
    page.getCombo()->setCurrentIndex(page.getCombo()->findText("Female"));
    EXPECT_TRUE(page.isModified());
    EXPECT_EQ(valueOf(person.getPropertySet(), "gender"), "female");
    EXPECT_EQ(valueOf(person.getPropertySet(), "occupation"), "weaver");
    EXPECT_FALSE(page.isModified());
}

TEST_F(PropertiesPageTest, AnEnumerationIsChosenFromItsValuesInABoxThatFitsItsRow) {
    KelObject person(1, ident(K::PERSON));
    KelPropertiesPage page(standInContext(), &person);
    page.resize(700, 400);
    page.show();
    QTableWidget* l = page.getList();
    // A double click where the user sees it: on whatever lies at that place.
    auto doubleClickOver = [l](const QString& label) {
        const QPoint at = valueCell(*l, rowOf(*l, label));
        // An open editor lies over the viewport and would receive a real click. Sending the events
        // to the child at that point, with the position mapped into it, shows when an editor
        // covers a row it does not belong to.
        QWidget* under = l->viewport()->childAt(at);
        QWidget* target = under ? under : l->viewport();
        const QPoint local = target->mapFrom(l->viewport(), at);
        // The full sequence of a double click is sent, since the first press may already close an
        // editor or move the selection before the double click arrives.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event, so a release reports none held.
            QMouseEvent click(type, local, target->mapToGlobal(local), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &click);
        }
    };
    doubleClickOver("Gender");
    KelPropertyComboCtrl* box = page.getCombo();
    ASSERT_TRUE(box->isEditing());
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(entries(*box), (std::vector<std::string>{"Female", "Male", "Undetermined"}));
    const int gender = rowOf(*l, "Gender");
    const QRect cell = l->visualRect(l->model()->index(gender, 1));
    // If the box were taller than its row, it would cover Occupation, and the double click below
    // would land on the box instead of on that row.
    EXPECT_LE(box->geometry().height(), cell.height());
    EXPECT_FALSE(
        box->geometry().intersects(l->visualRect(l->model()->index(rowOf(*l, "Occupation"), 1))));

    // The occupation typed goes to Occupation, not to the Gender.
    doubleClickOver("Occupation");
    EXPECT_FALSE(box->isEditing());
    ASSERT_TRUE(page.getEdit()->isEditing());
    page.getEdit()->insert("Emperor");
    EXPECT_TRUE(page.isModified());
    // The Gender box was opened and closed with nothing chosen. That must leave the property
    // missing and not store the first entry.
    EXPECT_EQ(valueOf(person.getPropertySet(), "gender"), "<absent>");
    EXPECT_EQ(valueOf(person.getPropertySet(), "occupation"), "Emperor");
}

// Both rows get their text from the picture file, but they differ when applied: Make is defined as
// a string and is copied to the object's set, while Model is defined as an EXIF value and is only
// displayed.
TEST_F(PropertiesPageTest, APicturesExifTagsFillTheRowsOfTheirDefinitions) {
    TempDir dir;
    ASSERT_TRUE(
        KelPropertyManager::instance()->load(dir.write("pictures.xml", kPictureProperties)));
    // The tag names are shared by the whole process. They are dropped before loading and again at
    // the end, so that this test neither builds on names loaded earlier nor leaves its own behind.
    KelExifReader::freeTagNames();
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    MObject picture(1, 1, dir.write("camera.jpg", cameraJpeg()));
    {
        // The block ends the page's life before the tag names are freed, and the set is then
        // examined without it.
        KelPropertiesPage page(standInContext(), &picture);
        QTableWidget* l = page.getList();
        EXPECT_EQ(column(*l, 0), (std::vector<std::string>{"Camera maker", "Camera model"}));
        EXPECT_EQ(column(*l, 1), (std::vector<std::string>{"Canon", "EOS"}));
        EXPECT_EQ(column(*l, 2), (std::vector<std::string>{"", "read-only"}));
        // The string row joins the picture's own set; the EXIF value stays in the file.
        EXPECT_TRUE(page.isModified());
    }
    KelExifReader::freeTagNames();
    EXPECT_EQ(valueOf(picture.getPropertySet(), "Make"), "Canon");
    EXPECT_EQ(valueOf(picture.getPropertySet(), "Model"), "<absent>");
    EXPECT_TRUE(messenger.errors.empty());
}
