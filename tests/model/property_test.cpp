/*
 * Checks property values and the sets that hold them by name. The two ways in differ: add() never
 * replaces and refuses an empty name, while set() replaces and creates on request. Copies of a set
 * share their map until one changes, so several tests alter one copy and look at the others. The
 * rest covers printing through both stream types and the lookup of value labels in the shared
 * property manager.
 */
#include "kel/model/property.h"

#include "kel/model/propmgr.h"
#include "qycore/qyio.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <type_traits>

namespace {

// The three flags of a value are read-only, persistent and internal, in that order.
KelPropertyValue text(const std::string& t, bool readonly = false) {
    return KelPropertyValue(QyValue(t), readonly, true, false);
}

// A default value is read-only, so a value meant to be editable must be built with explicit flags.
TEST(KelPropertyValue, DefaultIsReadOnlyOnly) {
    KelPropertyValue v;
    EXPECT_TRUE(v.isReadOnly());
    EXPECT_FALSE(v.isPersistent());
    EXPECT_FALSE(v.isInternal());
    EXPECT_TRUE(v.getConstValue().isEmpty());
    EXPECT_TRUE(KelPropertyValue::isFeatureTypeProperty("location.ftype"));
    EXPECT_FALSE(KelPropertyValue::isFeatureTypeProperty("Location.ftype"));
}

// Owners may hold their sets through the interface and delete them so.
static_assert(std::has_virtual_destructor_v<AbstractKelPropertySet>);

TEST(KelPropertySet, DeletedThroughTheInterface) {
    // The set is created as the concrete type but destroyed through the interface pointer, which
    // is undefined without a virtual destructor.
    std::unique_ptr<AbstractKelPropertySet> set = std::make_unique<KelPropertySet>();
    set->add("a", text("1"));
    EXPECT_TRUE(set->contains("a"));
}

TEST(KelPropertySet, AddNeverReplacesAndNeedsAName) {
    KelPropertySet set;
    set.add("", text("x"));
    EXPECT_TRUE(set.getMap().empty());
    set.add("a", text("1"));
    set.add("a", text("2"));
    KelPropertyValue out;
    ASSERT_TRUE(set.get("a", out));
    EXPECT_EQ(out.getConstValue().getText(), "1");
}

TEST(KelPropertySet, SetCreatesOnlyWhenAsked) {
    KelPropertySet set;
    // Without the create flag, an absent name is passed over silently. For a name that is present
    // the flag does not matter, and the whole value is replaced, flags included.
    set.set("a", text("1"), false);
    EXPECT_FALSE(set.contains("a"));
    set.set("a", text("1"), true);
    set.set("a", text("2", true), false);
    KelPropertyValue out;
    ASSERT_TRUE(set.get("a", out));
    EXPECT_EQ(out.getConstValue().getText(), "2");
    EXPECT_TRUE(out.isReadOnly());
    set.set("", text("e"), true);  // an empty name is accepted by set
    EXPECT_TRUE(set.contains(""));
}

TEST(KelPropertySet, EraseAndGetOfAbsentNamesChangeNothing) {
    KelPropertySet set;
    set.add("a", text("1"));
    set.erase("b");
    EXPECT_EQ(set.getMap().size(), 1u);
    // Filled beforehand with text and an internal flag, so that a get() which wrote anything on a
    // miss would show.
    KelPropertyValue out(QyValue("keep"), false, true, true);
    EXPECT_FALSE(set.get("b", out));
    EXPECT_EQ(out.getConstValue().getText(), "keep");
    EXPECT_TRUE(out.isInternal());
    set.erase("a");
    EXPECT_FALSE(set.contains("a"));
}

TEST(KelPropertySet, NamesAreCaseSensitiveAndCopiesAreDeep) {
    KelPropertySet set;
    set.add("Gender", text("male"));
    set.add("gender", text("female"));
    EXPECT_EQ(set.getMap().size(), 2u);
    KelPropertySet copy(set);
    copy.erase("Gender");
    EXPECT_TRUE(set.contains("Gender"));
    // Declared first and assigned afterwards, so that copy assignment is tested and not the copy
    // constructor.
    KelPropertySet assigned;
    assigned = set;
    EXPECT_EQ(assigned.getProperties().size(), 2u);
}

// Copies share their map until one of them changes.
TEST(KelPropertySet, SharedCopiesChangeApart) {
    KelPropertySet set;
    set.set("class", text("life"), true);
    KelPropertySet a(set), b, c;
    b = set;
    c = set;
    // Each copy leaves the shared map by another route: a by set, b by add, c by erase. The
    // original must still hold one entry, "life", afterwards.
    a.set("class", text("civil"), false);
    b.add("sub-class", text("birth"));
    c.erase("class");
    // Neither call finds its name, so c must stay empty.
    c.erase("absent");
    c.set("absent", text("x"), false);
    KelPropertyValue v;
    ASSERT_TRUE(set.get("class", v));
    EXPECT_EQ(v.getConstValue().getText(), "life");
    EXPECT_EQ(set.getMap().size(), 1u);
    ASSERT_TRUE(a.get("class", v));
    EXPECT_EQ(v.getConstValue().getText(), "civil");
    EXPECT_EQ(b.getMap().size(), 2u);
    EXPECT_TRUE(c.getMap().empty());
    KelPropertySet moved(std::move(b));
    EXPECT_EQ(moved.getMap().size(), 2u);
    // b was moved from above and is not read until this assignment gives it a map again.
    b = std::move(moved);
    EXPECT_TRUE(b.contains("sub-class"));
    // Self-assignment must not drop the map before copying from it.
    b = b;
    EXPECT_TRUE(b.contains("class"));
}

TEST(KelPropertySet, OutputListsEntriesInNameOrder) {
    KelPropertySet set;
    set.add("b", text("2"));
    set.add("a", text("1"));
    std::ostringstream plain;
    plain << set;
    EXPECT_EQ(plain.str(), "[a=\"1\"][b=\"2\"]");

    std::ostringstream traced;
    // The stream starts switched off even when bound, so the first output is lost and the text
    // appears once, not twice.
    QyOstream os;
    os.bind(&traced);
    os << set;
    EXPECT_EQ(traced.str(), "");  // a stream that is off writes nothing
    os.enable();
    os << set;
    EXPECT_EQ(traced.str(), "[a=\"1\"][b=\"2\"]");
}

TEST(KelPropertyValue, LabelOfFirstLevelEnumerationValues) {
    KelPropertyManager* manager = KelPropertyManager::instance();
    // The manager is a single shared instance, so it is cleared here and again at the end to keep
    // "mood" out of other tests.
    manager->clear();
    int en = getLanguageId("en");
    int fr = getLanguageId("fr");
    int id = manager->newId("mood", false);
    manager->getPropertyTable().add("mood",
                                    KelPropertyDefinition(id, 1, false, true, false, "", 1));
    // Points at the definition inside the table, so the values added through it are the ones
    // getLabel finds.
    KelPropertyDefinition* def = manager->getPropertyTable().find("mood");
    int happy = def->addValue("happy", 6, 0, 0, nullptr);
    def->getValueLabels(happy).setText(L"happy", en);
    def->getValueLabels(happy).setText(L"heureux", fr);
    // The fourth argument is the parent value: 0 for the first-level "happy", and the id of
    // "happy" here.
    int sub = def->addValue("giggly", 0, 0, happy, nullptr);
    def->getValueLabels(sub).setText(L"giggly", en);

    std::wstring label;
    KelPropertyValue(QyValue("happy"), false, true, false).getLabel(label, "mood", fr);
    EXPECT_EQ(label, L"heureux");
    KelPropertyValue(QyValue("giggly"), false, true, false).getLabel(label, "mood", en);
    // The label still held "heureux", so a failed lookup must clear it and not leave the old text.
    EXPECT_EQ(label, L"");  // sub-enumeration values are not found
    KelPropertyValue(QyValue("sad"), false, true, false).getLabel(label, "mood", en);
    EXPECT_EQ(label, L"");
    KelPropertyValue(QyValue("happy"), false, true, false).getLabel(label, "nothing", en);
    EXPECT_EQ(label, L"");
    manager->clear();
}

// The dump puts a comma after each field, the last one included.
TEST(KelPropertyTag, Dump) {
    KelPropertyTag tag("equals", 7);
    std::ostringstream traced;
    QyOstream os;
    os.bind(&traced);
    os.enable();
    os << tag;
    EXPECT_EQ(traced.str(), "[tag: \"equals\",id: 7,]");
}

}  // namespace
