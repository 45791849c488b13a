/*
 * Checks how KelPropertyManager reads its XML definition files: which elements count, what they
 * define, and what is left after a failure. Most tests write a small file into a temporary
 * directory, load it and query the manager; a recording messenger catches the errors that loading
 * reports. Two tests load the shipped properties.xml instead and compare it with the drawing code
 * and with the dump. Ids are handed out in reading order, so some expectations depend on the order
 * of the elements.
 */
#include "kel/model/propmgr.h"

#include "dump.h"
#include "kel/gis/gisobj.h"
#include "kel/model/kind.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Each test has its own directory and messenger, so files and recorded errors do not carry over.
// Inside one test the errors add up, and the failure test clears them between steps.
class PropertyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        en = getLanguageId("en");
        fr = getLanguageId("fr");
    }

    std::string write(const std::string& name, const std::string& text) {
        return dir.write(name, text);
    }

    TempDir dir;
    RecordingMessenger messenger;
    int en = 0;
    int fr = 0;
};

// A small but complete file. Some parts are there to be ignored or treated specially: an operation
// directly under the property class, the content of the unknown element, and a sub-enumeration
// whose super value "nothing" does not exist.
const char* const kManager = R"(<property-manager version="1.1.1.2">
  <operation name="equals"><name lg="en" val="equals"/><name lg="fr" val="égal à"/></operation>
  <algorithm name="childs"><name lg="en" val="with children"/></algorithm>
  <property-class name="string">
    <algorithm name="childs"><operation name="equals"/></algorithm>
    <operation name="equals"/>
  </property-class>
  <object-kind name="person"><name lg="en" val="person"/></object-kind>
  <folder object="person"><name lg="en" val="persons"/></folder>
  <unknown><operation name="skipped"/></unknown>
  <property name="class" group="prop" class="enumeration" persistent="true">
    <name lg="en" val="class"/>
    <enumeration object="event" parent="none">
      <value name="life"><name lg="en" val="life"/><name lg="fr" val="vie"/></value>
    </enumeration>
  </property>
  <property name="sub-class" super="class" group="prop" class="enumeration">
    <enumeration super="life"><value name="birth"><name lg="en" val="birth"/></value></enumeration>
    <enumeration super="nothing"><value name="orphan"/></enumeration>
  </property>
</property-manager>
)";

TEST_F(PropertyFileTest, ReadsTheElementAsRootOrInsideADatabaseOrWorkspace) {
    KelPropertyManager root;
    ASSERT_TRUE(root.load(write("root.xml", kManager)));
    EXPECT_EQ(root.getPath(), dir.file("root.xml"));
    EXPECT_EQ(root.getVersion(), "1.1.1.2");

    // Inside a workspace or database the property-manager element is taken as a direct child only.
    // The one under views, with version 9, and the stray property beside it are decoys that must
    // define nothing.
    for (const char* wrapper : {"workspace", "database"}) {
        SCOPED_TRACE(wrapper);
        std::string text = std::string("<") + wrapper +
                           " version=\"1.0\">\n"
                           "<views><property-manager version=\"9\"><property name=\"inner\"/>"
                           "</property-manager></views>\n<property name=\"stray\"/>\n" +
                           kManager + "</" + wrapper + ">\n";
        KelPropertyManager nested;
        ASSERT_TRUE(nested.load(write(std::string(wrapper) + ".xml", text)));
        // The names are compared together with their ids, so the skipped elements must not have
        // used up any id either.
        EXPECT_EQ(nested.getNames(), root.getNames());
        EXPECT_EQ(nested.getVersion(), "1.1.1.2");
        EXPECT_FALSE(nested.getPropertyTable().contains("inner"));
        EXPECT_FALSE(nested.getPropertyTable().contains("stray"));
        std::wstring report;
        // compare returns true for a difference. It is asked both ways round, so that something
        // extra in either manager would be noticed.
        EXPECT_FALSE(nested.compare(root, report));
        EXPECT_FALSE(root.compare(nested, report));
        EXPECT_EQ(report, L"");
    }

    KelPropertyManager other;
    // An unfamiliar root is not an error: the load succeeds, no message appears and nothing is
    // defined.
    EXPECT_TRUE(other.load(write("other.xml", std::string("<events>") + kManager + "</events>")));
    EXPECT_TRUE(other.getNames().empty());
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(PropertyFileTest, WhatTheElementsDefine) {
    KelPropertyManager m;
    ASSERT_TRUE(m.load(write("m.xml", kManager)));
    EXPECT_EQ(m.getOperation("equals").getNames().getText(fr, true), L"égal à");
    EXPECT_EQ(m.getAlgorithm("childs").getNames().getText(en, true), L"with children");
    EXPECT_EQ(m.getObjectKinds().count("person"), 1u);
    // An unknown element directly under property-manager hides what it contains, so the operation
    // in it is not defined.
    EXPECT_EQ(m.getOperations().count("skipped"), 0u);
    // This entry comes from the folder element, whose object attribute gives both code and kind.
    // The element names no images, so both stay at -1.
    const KelClassInfo& info = m.getPropertyClass("person");
    EXPECT_EQ(info.getCode(), "person");
    EXPECT_EQ(info.getFolderKind(), KelObjectKind::PERSON);
    EXPECT_EQ(info.getImage(), -1);
    EXPECT_EQ(info.getSelectedImage(), -1);
    EXPECT_EQ(info.getNames().getText(en, true), L"persons");
    // The operation outside an algorithm of the class is ignored.
    EXPECT_EQ(m.getFolders("string").at("childs"), std::vector<std::string>{"equals"});
    EXPECT_EQ(m.getFolderKey("childs", "equals"), 1);

    const KelPropertyDefinition& cls = m.getPropertyTable().getProperty("class");
    EXPECT_EQ(cls.getGroup(), 1);
    EXPECT_EQ(cls.getKind(), 1);
    EXPECT_TRUE(cls.isPersistent());
    // The element has no readonly attribute, and a missing one means false.
    EXPECT_FALSE(cls.isReadOnly());
    EXPECT_EQ(cls.getClass(), "enumeration");
    int life = cls.findValueIdByName("life");
    std::vector<int> ids;
    // The 0 stands for parent="none", so the values for events at the top level are listed.
    cls.listEnumValues(KelObjectKind::EVENT, 0, fr, ids);
    EXPECT_EQ(ids, std::vector<int>{life});

    const KelPropertyDefinition& sub = m.getPropertyTable().getProperty("sub-class");
    // The super attribute names the property above by text; what is stored is the id of that
    // property. A value below "life" is then found through the id of "life".
    EXPECT_EQ(sub.getPid(), cls.getId());
    int birth = sub.findValueIdByName("birth");
    EXPECT_EQ(sub.getSubValues(life), std::vector<int>{birth});
    EXPECT_EQ(sub.getValueLabelsConst(birth).getText(en, true), L"birth");
    // A super value that names nothing makes its values first-level ones.
    EXPECT_EQ(sub.getSubValues(0), std::vector<int>{sub.findValueIdByName("orphan")});
}

TEST_F(PropertyFileTest, PropertyElementsAndTheirValueKinds) {
    KelPropertyManager m;
    // The file covers cases that are easy to upset: a property given twice, one that mixes a
    // string with an enumeration, the value kinds that need a placeholder, and a property with no
    // name.
    ASSERT_TRUE(m.load(write("kinds.xml", R"(<property-manager>
  <property name="dup" readonly="true" group="exif"><name lg="en" val="first"/></property>
  <property name="dup" readonly="false" group="ged"><name lg="fr" val="second"/>
    <enumeration object="person" parent="any"><value name="a"/></enumeration></property>
  <property name="mixed"><string object="person" parent="none"/>
    <enumeration object="person" parent="none"><value name="x"/></enumeration></property>
  <property name="when"><date/></property>
  <property name="where"><object type="location"/></property>
  <property name="who"><object type="person" object="event"/></property>
  <property name="what"><object type="work"/></property>
  <property name="tag"><exif/></property>
  <property name="lang"><name lg="uk" val="English?"/><name val="no code"/></property>
  <property><name lg="en" val="nameless"/><enumeration><value name="lost"/></enumeration></property>
</property-manager>)")));
    const KelPropertyTable& t = m.getPropertyTable();
    const KelPropertyDefinition& dup = t.getProperty("dup");
    // A repeated element adds to the property already there. The read-only flag of the first
    // element stays although the second says false, and the names and enumerations of both are
    // kept.
    EXPECT_TRUE(dup.isReadOnly());
    EXPECT_EQ(dup.getGroup(), 2);
    EXPECT_EQ(dup.getNames().getText(en, true), L"first");
    EXPECT_EQ(dup.getNames().getText(fr, true), L"second");
    // parent="any" matches a parent that the file never names, here an event.
    EXPECT_TRUE(dup.hasEnumEntry(KelObjectKind::PERSON, KelObjectKind::EVENT));
    EXPECT_EQ(m.findId("mixed"), 4);  // each "dup" element consumed an id, "a" the third

    const KelPropertyDefinition& mixed = t.getProperty("mixed");
    // The enumeration sets the kind of the whole property. The string element survives as the
    // placeholder value "<string>", listed ahead of "x" because it was read first.
    EXPECT_EQ(mixed.getKind(), 1);
    std::vector<int> ids;
    mixed.listEnumValues(KelObjectKind::PERSON, 0, en, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(mixed.getValues().at(ids[0]).getName(), "<string>");
    EXPECT_EQ(mixed.getValues().at(ids[1]).getName(), "x");

    // Each of these elements leaves a single placeholder value. The object types differ in kind,
    // yet all share the placeholder "<date>" with the real date.
    const std::tuple<const char*, int, const char*> kinds[] = {
        {"when", 4, "<date>"}, {"where", 7, "<date>"}, {"who", 8, "<date>"},
        {"what", 5, "<date>"}, {"tag", 10, "<exif>"},
    };
    for (const auto& [name, kind, placeholder] : kinds) {
        const KelPropertyDefinition& d = t.getProperty(name);
        EXPECT_EQ(d.getKind(), kind) << name;
        ASSERT_EQ(d.getValues().size(), 1u) << name;
        EXPECT_EQ(d.getValues().begin()->second.getName(), placeholder) << name;
    }
    // The element names an object but no parent, and the entry is then filed under parent 0.
    EXPECT_TRUE(t.getProperty("who").hasEnumEntry(KelObjectKind::EVENT, 0));

    // "uk" is a language code of its own here and must not be taken for English.
    int uk = getLanguageId("uk", false);
    EXPECT_NE(uk, en);
    EXPECT_EQ(t.getProperty("lang").getNames().getText(uk, true), L"English?");
    EXPECT_EQ(t.getMap().size(), 8u);  // the nameless property defines nothing
    // The value inside the nameless property is dropped with it, so its name was never recorded.
    EXPECT_EQ(m.findIdByLocalName("lost"), 0);
}

TEST_F(PropertyFileTest, ElementsIgnoredInAStateAreReadThrough) {
    KelPropertyManager m;
    // Inside an operation, property, enumeration or value, an unknown element is transparent: what
    // it wraps counts as if the wrapper were not there. This differs from the top level, where its
    // content is skipped.
    ASSERT_TRUE(m.load(write("through.xml", R"(<property-manager>
  <operation name="like"><wrapper><name lg="en" val="like"/></wrapper></operation>
  <property name="p"><group><enumeration object="event" parent="none">
    <box><value name="v"><extra><name lg="en" val="vee"/></extra></value></box>
  </enumeration></group></property>
</property-manager>)")));
    EXPECT_EQ(m.getOperation("like").getNames().getText(en, true), L"like");
    const KelPropertyDefinition& p = m.getPropertyTable().getProperty("p");
    EXPECT_EQ(p.getValueLabelsConst(p.findValueIdByName("v")).getText(en, true), L"vee");
}

TEST_F(PropertyFileTest, ReloadingGivesTheSameNamesUnderNewIds) {
    std::string file = write("m.xml", kManager);
    KelPropertyManager m;
    ASSERT_TRUE(m.load(file));
    auto first = m.getNames();
    ASSERT_TRUE(m.load(file));
    auto second = m.getNames();
    ASSERT_EQ(first.size(), second.size());
    // Loading replaces the definitions but does not restart the numbering: the smallest new id
    // lies above the largest old one. An id kept from before a reload therefore does not point at
    // another definition afterwards.
    EXPECT_GT(second.begin()->first, first.rbegin()->first);
    std::multiset<std::string> a, b;
    for (const auto& [id, name] : first)
        a.insert(name.substr(name.find("::") == std::string::npos ? 0 : name.find("::")));
    for (const auto& [id, name] : second)
        b.insert(name.substr(name.find("::") == std::string::npos ? 0 : name.find("::")));
    EXPECT_EQ(a, b);
}

TEST_F(PropertyFileTest, FailuresLeaveThePathAndReportThemselves) {
    KelPropertyManager m;
    std::string good = write("good.xml", kManager);
    ASSERT_TRUE(m.load(good));

    // A failed load still empties the manager but keeps the path of the last good file. The same
    // holds for the missing file below.
    EXPECT_FALSE(m.load(""));
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Property manager path is empty."});
    EXPECT_TRUE(m.getNames().empty());
    EXPECT_EQ(m.getPath(), good);

    messenger.errors.clear();
    EXPECT_FALSE(m.load(dir.file("missing.xml")));
    EXPECT_TRUE(m.getNames().empty());
    EXPECT_EQ(m.getPath(), good);
    EXPECT_EQ(messenger.errors,
              std::vector<std::string>{"Cannot open the property definitions file " +
                                       dir.file("missing.xml") + ": No such file or directory"});
    // Cleared so that the next step sees its own messages and none from the steps before.
    messenger.errors.clear();

    // Broken after the first property: what came before stays, the load fails.
    std::string text = kManager;
    // Cuts the text just before the second property and appends an element that is never closed.
    // The parser therefore reads "class" completely before it fails.
    text.resize(text.find("<property name=\"sub-class\""));
    text += "<property name=\"x\"><name lg=\"en\" val=\"unclosed\">\n";
    EXPECT_FALSE(m.load(write("broken.xml", text)));
    EXPECT_EQ(m.getPath(), good);
    EXPECT_TRUE(m.getPropertyTable().contains("class"));
    ASSERT_FALSE(messenger.errors.empty());
    // rfind with position 0 tests for a prefix. The rest of the message comes from the parser and
    // is left open.
    EXPECT_EQ(messenger.errors[0].rfind("SAX Parser error:", 0), 0u) << messenger.errors[0];

    messenger.errors.clear();
    // An empty file is an error, unlike one with an unfamiliar root, since it is not well-formed
    // XML.
    EXPECT_FALSE(m.load(write("empty.xml", "")));
    EXPECT_FALSE(messenger.errors.empty());
    EXPECT_EQ(m.getPath(), good);
}

// Ties the shipped labels to the drawing code, so that a value renumbered on one side shows up
// here.
TEST_F(PropertyFileTest, ShippedFeatureTypesDrawInTheStyleTheyAreLabelledWith) {
    KelPropertyManager m;
    ASSERT_TRUE(m.load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    // The drawing level (coverage code) that each label stands for.
    const std::map<std::wstring, int> levelOfLabel = {{L"none", 0},
                                                      {L"political (boundaries)", 0},
                                                      {L"hypsographical (level)", 1},
                                                      {L"hydrographical", 2},
                                                      {L"road", 3},
                                                      {L"railroad", 4},
                                                      {L"populated place (city)", 5}};
    const KelPropertyDefinition& ftype = m.getPropertyTable().getProperty("location.ftype");
    // Equal sizes catch a value added to the file without a level in the table; the lookup by
    // label in the loop catches a renamed one.
    ASSERT_EQ(ftype.getValues().size(), levelOfLabel.size());
    for (const auto& [id, tag] : ftype.getValues()) {
        const std::wstring label(tag.getNames().getText(en, true));
        SCOPED_TRACE(tag.getName());
        ASSERT_EQ(levelOfLabel.count(label), 1u);
        // The value names in this property are numbers in text form, and std::stoi throws on one
        // that does not start with a number. The number then goes through the same two steps that
        // set the level of a placed location.
        const int featureType = std::stoi(tag.getName());
        EXPECT_EQ(gisCoverageCode(gisFeatureTypeText(featureType)), levelOfLabel.at(label));
    }
}

TEST_F(PropertyFileTest, ShippedDefinitionsLoadAndDumpEveryDefinition) {
    KelPropertyManager m;
    const std::string file = std::string(KEL_DATA_HOME) + "/config/properties.xml";
    ASSERT_TRUE(m.load(file));
    EXPECT_TRUE(messenger.errors.empty());
    const std::string text = dumpText(m);
    const auto& defs = m.getPropertyTable().getMap();
    // The dump has to show each definition with its own id, so the search text is put together
    // from both and ends in a comma. Without the comma, id 1 would also match id 12.
    for (const auto& [name, def] : defs)
        EXPECT_NE(text.find("name: " + name + ": id: " + std::to_string(def.getId()) + ","),
                  std::string::npos)
            << name;

    for (const char* name : {"class", "sub-class", "gender", "location.ftype", "creation date",
                             "last modification date", "author", "occupation", "event.name"})
        EXPECT_TRUE(m.getPropertyTable().contains(name)) << name;
    const KelPropertyDefinition& cls = m.getPropertyTable().getProperty("class");
    const KelPropertyDefinition& sub = m.getPropertyTable().getProperty("sub-class");
    EXPECT_EQ(sub.getPid(), cls.getId());
    std::vector<int> ids;
    // Returns the labels and fills ids with the matching value ids, here for the sub-classes below
    // "genealogy".
    std::vector<std::wstring> labels = sub.listValues(cls.findValueIdByName("genealogy"), fr, ids);
    EXPECT_EQ(labels.size(), 4u);
    for (int id : ids) {
        // Asked for in each language separately, so a value with an English label but no French
        // one fails.
        EXPECT_FALSE(sub.getValueLabelsConst(id).getText(en, true).empty());
        EXPECT_FALSE(sub.getValueLabelsConst(id).getText(fr, true).empty());
    }
    // Events at the top and events under a person both get the class values,
    // and a listed class value carries its sub-classes.
    for (int parent : {int(KelObjectKind::NONE), int(KelObjectKind::PERSON)}) {
        SCOPED_TRACE(parent);
        EXPECT_TRUE(cls.hasEnumEntry(KelObjectKind::EVENT, parent));
        // The ids from the call for "genealogy" are replaced here. The test relies on "life" being
        // the first value in the file's order.
        cls.listEnumValues(KelObjectKind::EVENT, parent, en, ids);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(cls.getValues().at(ids[0]).getName(), "life");
        EXPECT_EQ(sub.getSubValues(ids[0]).size(), 2u);
        EXPECT_TRUE(
            m.getPropertyTable().getProperty("gender").hasEnumEntry(KelObjectKind::PERSON, parent));
    }
    // The class property belongs to events, so a person must find no entry for it.
    EXPECT_FALSE(cls.hasEnumEntry(KelObjectKind::PERSON, 0));
    EXPECT_TRUE(m.getPropertyTable().getProperty("location.ftype").isInternal());
    EXPECT_EQ(m.getPropertyTable().getProperty("location.ftype").getValues().size(), 7u);

    for (int group : {0, 1, 2}) {
        std::vector<std::wstring> names;
        // Each of the three groups must offer at least one property in English.
        m.listProperties(group, en, names, ids, true);
        EXPECT_FALSE(names.empty()) << group;
    }
    EXPECT_FALSE(m.listFolders("string", fr, ids).empty());

    // Merging the file into a manager that holds it already changes nothing.
    KelPropertyManager again;
    ASSERT_TRUE(again.load(file));
    std::wstring report;
    // The return value tells whether anything changed. Both managers read the same file, so the
    // answer is false and the report stays empty.
    EXPECT_FALSE(m.mergeWithReport(again, true, false, report));
    EXPECT_EQ(report, L"");
}

}  // namespace

// A value name that two properties share: a sub-enumeration hangs under the
// value of its own super property, whichever property recorded the name first.
TEST_F(PropertyFileTest, SubEnumerationFindsItsParentAmongTheSuperPropertysValues) {
    // "kind" comes first and records "life" before "class" does. A search by name alone would hang
    // "birth" under the wrong "life".
    const char* const text = R"(<property-manager version="1.1.1.2">
  <property name="kind"><enumeration object="person" parent="none"><value name="life"/>
  </enumeration></property>
  <property name="class"><enumeration object="event" parent="none"><value name="life"/>
  </enumeration></property>
  <property name="sub-class" super="class">
    <enumeration super="life"><value name="birth"/></enumeration>
  </property>
</property-manager>
)";
    KelPropertyManager read;
    ASSERT_TRUE(read.load(write("shared.xml", text)));
    KelPropertyManager merged;
    // Merging into an empty manager has to rebuild the link between "birth" and its parent, so
    // both managers go through the same checks.
    merged.merge(read);
    for (KelPropertyManager* m : {&read, &merged}) {
        SCOPED_TRACE(m == &read ? "read" : "merged");
        const KelPropertyTable& table = m->getPropertyTable();
        int kindLife = table.getProperty("kind").findValueIdByName("life");
        int classLife = table.getProperty("class").findValueIdByName("life");
        // findValueIdByName gives 0 for an unknown name. The checks below would mean little with a
        // 0, so the test stops here in that case.
        ASSERT_NE(kindLife, 0);
        ASSERT_NE(classLife, 0);
        const KelPropertyDefinition& sub = table.getProperty("sub-class");
        int birth = sub.findValueIdByName("birth");
        ASSERT_NE(birth, 0);
        EXPECT_EQ(sub.getSubValues(classLife), std::vector<int>{birth});
        EXPECT_TRUE(sub.getSubValues(kindLife).empty());
        std::string qualified;
        // The qualified name runs from the property through the parent value to the value itself,
        // and so shows which "life" was chosen.
        m->getQualifiedName(qualified, birth);
        EXPECT_EQ(qualified, "class::life::birth");
    }
}
