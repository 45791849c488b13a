/*
 * Exercises the property manager: id allocation, value keys, enumeration lists, criteria pairs,
 * the vocabulary tables, merging and the text dump. Tests build managers in memory through the
 * fixture's helpers, then read them back by name, because ids depend on the order of creation. The
 * merge tests fill a target and a source separately, merge one into the other, and check both the
 * report text and the resulting ids, names and labels. Several of them merge a second time and
 * expect false with an empty report, so a merge has to settle after one pass.
 */
#include "kel/model/propmgr.h"

#include "dump.h"

#include "kel/model/kind.h"
#include "qycore/qyxml.h"

#include <gtest/gtest.h>

namespace {

using Ids = std::vector<int>;

// Holds the language ids and the builders shared by the tests. Nearly every test creates its own
// managers, so ids start at 1 there and can be worked out by counting the calls to define and
// value.
class PropertyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Language ids are looked up rather than assumed. Tests whose result depends on which id
        // is smaller compare en and fr themselves.
        en = getLanguageId("en");
        fr = getLanguageId("fr");
    }

    // Returns a reference into the manager's property table, not a copy. Tests keep such
    // references while they add further definitions, so the table must not move its entries when
    // it grows.
    static KelPropertyDefinition& define(KelPropertyManager& m, const std::string& name,
                                         int group = 1, const std::string& cls = "",
                                         const std::string& super = "") {
        // The id is taken first because the definition carries it, and the same name goes into
        // both the id map and the property table. Later lookups through findId and through the
        // table therefore lead to the same property.
        int id = m.newId(name, false);
        m.getPropertyTable().add(name,
                                 KelPropertyDefinition(id, group, false, true, false, cls, 1));
        KelPropertyDefinition& def = *m.getPropertyTable().find(name);
        // The super property must already be defined: findId gives 0 for an unknown name, and a
        // pid of 0 means that there is no super.
        if (!super.empty()) def.setPid(m.findId(super));
        return def;
    }

    // Adds a value and labels it. A parent of 0 makes a first-level value, whose key starts with
    // the id of the property; otherwise the key starts with the id of the parent value. The id is
    // returned so that it can serve as the parent of further values.
    int value(KelPropertyManager& m, KelPropertyDefinition& def, const std::string& name,
              int objectKind, int parentKind, int parent, const wchar_t* enLabel,
              const wchar_t* frLabel = nullptr) {
        int id = def.addValue(name, objectKind, parentKind, parent, &m);
        // A null label leaves the language without any text, which is different from an empty
        // text. The merge tests rely on this to have a language reported as new.
        if (enLabel) def.getValueLabels(id).setText(enLabel, en);
        if (frLabel) def.getValueLabels(id).setText(frLabel, fr);
        return id;
    }

    // A class/sub-class pair as the definitions file has it.
    void classes(KelPropertyManager& m) {
        // In an empty, new manager the ids come out as class 1, life 2, civil 3, sub-class 4,
        // birth 5, death 6 and mariage 7. Two managers filled by this method alone hold the same
        // ids, so a test that must tell matching by name from matching by id has to shift one of
        // them.
        KelPropertyDefinition& cls = define(m, "class", 1, "enumeration");
        int life = value(m, cls, "life", KelObjectKind::EVENT, 0, 0, L"life", L"vie");
        int civil =
            value(m, cls, "civil", KelObjectKind::RELATION, KelObjectKind::ANY, 0, L"civil");
        KelPropertyDefinition& sub = define(m, "sub-class", 1, "enumeration", "class");
        // Object kind 0 keeps these values out of the lists by kind. They are reached through
        // their parent value, which belongs to the other property, class.
        value(m, sub, "birth", 0, 0, life, L"birth", L"naissance");
        value(m, sub, "death", 0, 0, life, L"death");
        value(m, sub, "mariage", 0, 0, civil, L"marriage");
    }

    // Merge reports put the language name in brackets before each label. Building the expected
    // text from the same lookup keeps the tests independent of how a language is named.
    std::wstring lang(int id) { return getLanguageName(id, KEL_UNDEFINED_LANGUAGE); }

    int en = 0;
    int fr = 0;
};

TEST_F(PropertyManagerTest, IdsAndNames) {
    KelPropertyManager m;
    EXPECT_EQ(m.newId("gender", false), 1);
    EXPECT_EQ(m.newId("x", true), 2);
    // With true as second argument the new id itself becomes the prefix of the name, so "x" with
    // id 2 is stored as "2::x".
    EXPECT_EQ(m.getName(2), "2::x");
    EXPECT_EQ(m.newId("gender", false), 3);
    EXPECT_EQ(m.findId("gender"), 1);  // first in id order
    EXPECT_EQ(m.findId("absent"), 0);
    EXPECT_EQ(m.getName(99), "");
    m.newId(makeValueKey(3, "male"), false);
    m.newId(makeValueKey(1, "male"), false);
    // Ids 4 and 5 are now "3::male" and "1::male". The lookup compares what follows the separator
    // and takes the lowest id, so asking with owner 1 still gives 4 and not 5. A name without
    // separator, such as "gender", is not found this way.
    EXPECT_EQ(m.findIdByLocalName("male"), 4);
    EXPECT_EQ(m.findIdByLocalName("male", 1), 4);  // the owner does not narrow
    EXPECT_EQ(m.findIdByLocalName("gender"), 0);

    m.clear();
    EXPECT_TRUE(m.getNames().empty());
    EXPECT_EQ(m.newId("gender", false), 6);  // the counter survives a clear
}

TEST_F(PropertyManagerTest, ValueKeys) {
    // The table below fixes the parsing rules. The key is cut at the first "::", so "12::a::b" has
    // the local name "a::b". An owner that is not a number reads as 0, leading blanks and a sign
    // are accepted, and a number too large for int is held at 2147483647.
    EXPECT_EQ(makeValueKey(12, "male"), "12::male");
    const struct {
        const char* key;
        bool split;
        int owner;
        const char* local;
    } cases[] = {
        {"12::male", true, 12, "male"},
        {"12::a::b", true, 12, "a::b"},
        {"male", false, 0, "male"},
        {"::x", true, 0, "x"},
        {"abc::x", true, 0, "x"},
        {" -4::x", true, -4, "x"},
        {"99999999999::x", true, 2147483647, "x"},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the owner is written even when the key has no separator: it
        // becomes 0, the local name is the whole key, and the result is false.
        int owner = -1;
        std::string local;
        EXPECT_EQ(splitValueKey(c.key, owner, local), c.split) << c.key;
        EXPECT_EQ(owner, c.owner) << c.key;
        EXPECT_EQ(local, c.local) << c.key;
    }
}

TEST_F(PropertyManagerTest, EnumerationListsByObjectAndParentKind) {
    KelPropertyManager m;
    KelPropertyDefinition& d = define(m, "p");
    const int O = KelObjectKind::EVENT;
    int none = value(m, d, "none", O, 0, 0, L"n");
    int any = value(m, d, "any", O, KelObjectKind::ANY, 0, L"a");
    int anyNone = value(m, d, "anynone", O, KelObjectKind::ANY_NONE, 0, L"an");
    int person = value(m, d, "person", O, KelObjectKind::PERSON, 0, L"p");
    EXPECT_EQ(m.getName(none), makeValueKey(d.getId(), "none"));

    Ids ids;
    auto labels = d.listEnumValues(O, 0, en, ids);
    // Parent kind 0 selects the values listed for no parent and those under ANY_NONE, but not
    // those under ANY. The ids and the labels run in parallel, so ids[i] belongs to labels[i].
    EXPECT_EQ(ids, (Ids{none, anyNone}));
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"n", L"an"}));
    d.listEnumValues(O, KelObjectKind::PERSON, en, ids);
    // For a real parent kind the exact matches come first, then ANY, then ANY_NONE, whatever the
    // order of creation. The ids of the previous call are gone, so the list is replaced and not
    // extended.
    EXPECT_EQ(ids, (Ids{person, any, anyNone}));
    d.listEnumValues(KelObjectKind::WORK, 0, en, ids);
    EXPECT_TRUE(ids.empty());

    EXPECT_TRUE(d.hasEnumEntry(O, KelObjectKind::WORK));  // through ANY
    KelPropertyDefinition& e = define(m, "q");
    value(m, e, "v", O, KelObjectKind::ANY_NONE, 0, L"v");
    // ANY_NONE lists are offered for every parent kind, so they count here.
    EXPECT_TRUE(e.hasEnumEntry(O, 0));
    EXPECT_TRUE(e.hasEnumEntry(O, KelObjectKind::PERSON));
    EXPECT_FALSE(e.hasEnumEntry(KelObjectKind::PERSON, 0));

    int o = 0, p = 0;
    // This goes the opposite way to listEnumValues: from a value id back to the object and parent
    // kind it was listed under.
    EXPECT_TRUE(d.findEnumKeys(person, o, p));
    EXPECT_EQ(o, O);
    EXPECT_EQ(p, KelObjectKind::PERSON);
    EXPECT_FALSE(d.findEnumKeys(12345, o, p));
}

TEST_F(PropertyManagerTest, SubEnumerationValuesAndQualifiedNames) {
    // Works on the shared instance instead of a local manager, as the naming calls on a definition
    // below take no manager argument. It is cleared before and after so that no definitions leak
    // between tests. The id counter outlives a clear, so the ids are looked up by name and never
    // written as numbers.
    KelPropertyManager& m = *KelPropertyManager::instance();
    m.clear();
    classes(m);
    KelPropertyDefinition& cls = *m.getPropertyTable().find("class");
    KelPropertyDefinition& sub = *m.getPropertyTable().find("sub-class");
    int life = cls.findValueIdByName("life");
    int birth = sub.findValueIdByName("birth");
    int death = sub.findValueIdByName("death");
    int mariage = sub.findValueIdByName("mariage");
    ASSERT_NE(birth, 0);

    std::string text;
    m.getQualifiedName(text, life);
    EXPECT_EQ(text, "class::life");
    m.getQualifiedName(text, birth);
    // The name is built by following owners upwards: the key of birth is prefixed with the id of
    // life, and the key of life with the id of class. That gives "class::life::birth", in which
    // sub-class, the property that holds birth, does not appear.
    EXPECT_EQ(text, "class::life::birth");
    m.getQualifiedName(text, cls.getId());  // not a value: no owner before "::"
    EXPECT_EQ(text, "::class");
    sub.getValueKey(text, birth);
    EXPECT_EQ(text, "class::life::birth");
    sub.getQualifiedValueName(text, "death");
    EXPECT_EQ(text, "class::life::death");
    sub.getQualifiedValueName(text, "nothing");
    // An unknown value empties the text, so the result of the previous call cannot be taken for an
    // answer.
    EXPECT_EQ(text, "");
    sub.getValueName(text, birth);
    EXPECT_EQ(text, "birth");

    EXPECT_EQ(cls.findValue("life"), life);
    // The value birth belongs to sub-class but hangs under life, so findValue misses it, whereas
    // findValueIdByName above found it.
    EXPECT_EQ(sub.findValue("birth"), 0);  // only first-level values
    // Two forms of key are accepted: the full path through the parent value, and the property
    // followed by the local name. The second finds mariage although its parent is civil. A bare
    // local name gives 0.
    const std::pair<const char*, int> keys[] = {
        {"class::life::death", death},
        {"sub-class::mariage", mariage},
        {"mariage", 0},
        {"class::life::nothing", 0},
    };
    for (const auto& [key, id] : keys)
        EXPECT_EQ(sub.findValueByKey(key), id) << key;

    Ids ids;
    sub.listValues(life, en, ids);
    EXPECT_EQ(ids, (Ids{birth, death}));
    sub.listValues(0, en, ids);
    // Parent 0 means no restriction here: the values of every parent are listed, those of life
    // before those of civil.
    EXPECT_EQ(ids, (Ids{birth, death, mariage}));
    EXPECT_EQ(sub.getSubValues(life), (Ids{birth, death}));
    EXPECT_TRUE(sub.getSubValues(12345).empty());
    int pid = -1;
    // Both results matter: the parent value is returned, and pid receives the property owning that
    // parent, which is class and not sub-class. For an unknown value both become 0, so pid never
    // keeps its old content.
    EXPECT_EQ(sub.findParentValue(death, pid), life);
    EXPECT_EQ(pid, cls.getId());
    EXPECT_EQ(sub.findParentValue(12345, pid), 0);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(m.findChildId(cls.getId()), sub.getId());
    EXPECT_EQ(m.findChildId(sub.getId()), 0);
    EXPECT_EQ(m.getPropertyTable().findIdByValue(birth), sub.getId());
    EXPECT_EQ(m.getPropertyTable().findIdByValue(12345), 0);

    EXPECT_FALSE(sub.hasValue(12345));
    // The const accessor returns empty labels for an unknown id without recording it. The other
    // accessor creates the entry, so calling it just to look would add a value to the property.
    EXPECT_TRUE(sub.getValueLabelsConst(12345).getTexts().empty());
    EXPECT_FALSE(sub.hasValue(12345));
    sub.getValueLabels(12345);
    EXPECT_TRUE(sub.hasValue(12345));
    m.clear();
}

TEST_F(PropertyManagerTest, CriteriaPairs) {
    KelPropertyManager m;
    m.addOperation("equals");
    m.addOperation("like");
    m.addAlgorithm("childs");
    m.getOperation("equals").getNames().setText(L"equals", en);
    m.getOperation("like").getNames().setText(L"like", en);
    // The returned key identifies the pair of algorithm and operation, not the class: the same
    // pair under "enumeration" gets key 1 again. Adding a pair twice to one class repeats it in
    // that class's list but allots no new key.
    EXPECT_EQ(m.addFolder("string", "childs", "equals"), 1);
    EXPECT_EQ(m.addFolder("string", "childs", "like"), 2);
    EXPECT_EQ(m.addFolder("enumeration", "childs", "equals"), 1);
    EXPECT_EQ(m.addFolder("string", "childs", "equals"), 1);  // appended again, same key
    EXPECT_EQ(m.getFolders("string").at("childs"),
              (std::vector<std::string>{"equals", "like", "equals"}));

    EXPECT_EQ(m.getFolderKey("childs", "like"), 2);
    EXPECT_EQ(m.getFolderKey("strict", "like"), 0);
    KelPropertyManager::FolderPair pair;
    m.getFolderPair(2, pair);
    // The pair holds the operation first and the algorithm second, the reverse of the argument
    // order of addFolder and getFolderKey.
    EXPECT_EQ(pair, KelPropertyManager::FolderPair(m.findId("like"), m.findId("childs")));
    m.getFolderPair(9, pair);
    EXPECT_EQ(pair, KelPropertyManager::FolderPair(0, 0));
    std::wstring label = L"x";
    m.getFolderLabel(label, 2, en);
    EXPECT_EQ(label, L"like");
    m.getFolderLabel(label, 9, en);
    // An unknown key overwrites the label with an empty text, just as getFolderPair resets the
    // pair to zeros.
    EXPECT_EQ(label, L"");

    Ids keys;
    auto labels = m.listFolders("string", en, keys);
    EXPECT_EQ(keys, (Ids{1, 2, 1}));
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"equals", L"like", L"equals"}));

    // Only definitions of the group whose class has criteria are listed.
    define(m, "b", 1, "string").getNames().setText(L"B", en);
    define(m, "a", 1, "enumeration").getNames().setText(L"A", en);
    // Property c is left out because no pair was added for "date", and d because its group is 0
    // while group 1 is asked for.
    define(m, "c", 1, "date");
    define(m, "d", 0, "string");
    // The old entries show the role of the last argument: false appends to both lists, true
    // empties them first. A precedes B although b was defined first, so the listing does not
    // follow the ids.
    std::vector<std::wstring> names{L"old"};
    Ids ids{0};
    m.listProperties(1, en, names, ids, false);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"old", L"A", L"B"}));
    m.listProperties(1, en, names, ids, true);
    EXPECT_EQ(ids, (Ids{m.findId("a"), m.findId("b")}));
}

TEST_F(PropertyManagerTest, Vocabulary) {
    KelPropertyManager m;
    m.addObjectKind("person");
    m.addObjectKind("event");
    m.getObjectKind("person").getNames().setText(L"personne", fr);
    m.getObjectKind("event").getNames().setText(L"événement", fr);
    std::vector<std::wstring> labels;
    Ids ids;
    m.listObjectKinds(labels, fr, ids);
    // The event kind comes first although its id is 2. Comparing plain character codes would put
    // "é" after "p", so this order must not be replaced by a simple comparison of the labels.
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"événement", L"personne"}));
    EXPECT_EQ(ids, (Ids{2, 1}));

    m.addOperation("equals");
    m.getOperation("equals").getNames().setText(L"equals", en);
    m.addOperation("equals");  // a new id and a new, unlabelled tag
    // Object kinds and operations draw on one id counter: person 1, event 2, equals 3, and 4 for
    // the second equals. Adding an existing name replaces its tag, so the labels have to be set
    // again.
    EXPECT_EQ(m.getOperation("equals").getId(), 4);
    EXPECT_TRUE(m.getOperation("equals").getNames().getTexts().empty());
    // Reading a missing algorithm inserts it with id 0. The table therefore grows on lookup, as
    // the count on the next line confirms.
    EXPECT_EQ(m.getAlgorithm("strict").getId(), 0);  // created empty
    EXPECT_EQ(m.getAlgorithms().count("strict"), 1u);
}

TEST_F(PropertyManagerTest, MergeAddsNewDefinitionsWithFreshIds) {
    // Ids of the two managers overlap: the imported definition must not
    // overwrite the names this manager already gave them.
    KelPropertyManager target;
    classes(target);
    // This must be a copy, since the merge adds names to the manager's own map and the loop below
    // needs the earlier state.
    const auto before = target.getNames();

    KelPropertyManager source;
    KelPropertyDefinition& gender = define(source, "gender", 1, "enumeration");
    value(source, gender, "male", KelObjectKind::PERSON, 0, 0, L"male", L"masculin");
    value(source, gender, "female", KelObjectKind::PERSON, 0, 0, L"female");

    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, L"(new) gender property\n");
    for (const auto& [id, name] : before)
        EXPECT_EQ(target.getName(id), name) << id;

    const KelPropertyDefinition& added = target.getPropertyTable().getProperty("gender");
    // The target holds ids 1 to 7, and the source uses 1 to 3 for gender, male and female. After
    // the merge these become 8, 9 and 10, with the value keys rebuilt on owner 8, so the next free
    // id is 11, which is largest + 4.
    int largest = before.rbegin()->first;
    EXPECT_EQ(added.getId(), largest + 1);
    EXPECT_EQ(target.getName(added.getId()), "gender");
    Ids ids;
    auto labels = added.listEnumValues(KelObjectKind::PERSON, 0, fr, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(labels[0], L"masculin");
    EXPECT_EQ(target.getName(ids[0]), makeValueKey(added.getId(), "male"));
    EXPECT_EQ(target.getName(ids[1]), makeValueKey(added.getId(), "female"));
    EXPECT_EQ(added.getSubValues(0), ids);
    EXPECT_EQ(target.newId("next", false), largest + 4);  // largest recorded id + 1
}

TEST_F(PropertyManagerTest, MergeReportsNewValuesAndLabels) {
    KelPropertyManager target;
    classes(target);
    KelPropertyManager source;
    classes(source);
    KelPropertyDefinition& cls = *source.getPropertyTable().find("class");
    KelPropertyDefinition& sub = *source.getPropertyTable().find("sub-class");
    int life = cls.findValueIdByName("life");
    // The target already has a French text for life, so this counts as a modification. It has none
    // for civil, so the next line counts as a new language.
    cls.getValueLabels(life).setText(L"la vie", fr);                           // modified
    cls.getValueLabels(cls.findValueIdByName("civil")).setText(L"civil", fr);  // new language
    value(source, cls, "monarchy", KelObjectKind::EVENT, 0, 0, L"monarchy", L"monarchie");
    value(source, sub, "burial", 0, 0, life, L"burial");

    // Labels are listed by language id.
    const std::wstring monarchyLabels =
        en < fr ? L"      (" + lang(en) + L") monarchy\n      (" + lang(fr) + L") monarchie\n"
                : L"      (" + lang(fr) + L") monarchie\n      (" + lang(en) + L") monarchy\n";
    // Properties appear in name order, but values do not appear in id order: monarchy is reported
    // before civil although it was added later. New values are announced with all their labels,
    // while known ones show just the labels that differ. A value without object kind is called a
    // sub-enumeration value.
    const std::wstring expected =
        L"(modified) class property\n"
        L"       (modified) (" +
        lang(fr) +
        L") la vie\n"
        L" + enumeration value: [monarchy]\n" +
        monarchyLabels + L"       (new) (" + lang(fr) +
        L") civil\n"
        L"(modified) sub-class property\n"
        L"   + sub-enumeration value: [burial]\n"
        L"      (" +
        lang(en) + L") burial\n";

    std::wstring compared;
    // The dump serves as a snapshot of the whole manager. Comparing it before and after shows that
    // compare writes the same report as a merge but changes nothing in the target.
    const std::string untouched = dumpText(target);
    EXPECT_TRUE(target.compare(source, compared));
    EXPECT_EQ(compared, expected);
    EXPECT_EQ(dumpText(target), untouched);

    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, expected);
    const KelPropertyDefinition& tcls = target.getPropertyTable().getProperty("class");
    const KelPropertyDefinition& tsub = target.getPropertyTable().getProperty("sub-class");
    int tlife = tcls.findValueIdByName("life");
    EXPECT_EQ(tcls.getValueLabelsConst(tlife).getText(fr, true), L"la vie");
    Ids ids;
    tcls.listEnumValues(KelObjectKind::EVENT, 0, en, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(tcls.getValueLabelsConst(ids[1]).getText(fr, true), L"monarchie");
    tsub.listValues(tlife, en, ids);
    ASSERT_EQ(ids.size(), 3u);
    // The key must carry the target's id for life, not the one used in the source, or the new
    // value would hang under whatever owns that number in the target.
    EXPECT_EQ(target.getName(ids[2]), makeValueKey(tlife, "burial"));

    std::wstring again;
    EXPECT_FALSE(target.mergeWithReport(source, true, false, again));
    EXPECT_EQ(again, L"");
}

TEST_F(PropertyManagerTest, SubValueAlsoListedByKindIsMergedOnceUnderItsParent) {
    KelPropertyManager target;
    classes(target);
    KelPropertyManager source;
    classes(source);
    int life = source.getPropertyTable().find("class")->findValueIdByName("life");
    // With both an object kind and a parent, this value is in the list by kind and also among the
    // sub-values of life. A merge that walked both lists independently would add it twice.
    value(source, *source.getPropertyTable().find("sub-class"), "burial", KelObjectKind::EVENT, 0,
          life, L"burial");

    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, L"(modified) sub-class property\n + enumeration value: [burial]\n      (" +
                          lang(en) + L") burial\n");
    const KelPropertyDefinition& tsub = target.getPropertyTable().getProperty("sub-class");
    int tlife = target.getPropertyTable().getProperty("class").findValueIdByName("life");
    int burial = tsub.findValueIdByName("burial");
    // The parent value decides the key even though the report calls it a plain enumeration value:
    // it is prefixed with the id of life, not with that of sub-class.
    EXPECT_EQ(target.getName(burial), makeValueKey(tlife, "burial"));
    EXPECT_EQ(tsub.getSubValues(tlife).back(), burial);
    Ids ids;
    tsub.listEnumValues(KelObjectKind::EVENT, 0, en, ids);
    EXPECT_EQ(ids, Ids{burial});

    std::wstring again;
    EXPECT_FALSE(target.mergeWithReport(source, true, false, again));
    EXPECT_FALSE(target.mergeWithReport(target, true, false, again));  // itself
    EXPECT_EQ(again, L"");
    // Definitions without super have a pid of 0, so a search that just compared pids would return
    // class here.
    EXPECT_EQ(target.findChildId(0), 0);  // 0 is no property
}

TEST_F(PropertyManagerTest, IdenticalDefinitionsReportNothing) {
    KelPropertyManager target;
    classes(target);
    KelPropertyManager source;
    // Uses up id 1, so that class is 2 in the source and 1 in the target. An empty report is then
    // possible only if properties, values and parents are matched by name.
    source.newId("shifts every id", false);
    classes(source);
    std::wstring report;
    EXPECT_FALSE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, L"");
}

TEST_F(PropertyManagerTest, KeepExistingKeepsLabelsButAddsLanguages) {
    KelPropertyManager target;
    classes(target);
    target.setVersion("1.2");
    KelPropertyManager source;
    classes(source);
    source.setVersion("1.1.1.2");
    KelPropertyDefinition& cls = *source.getPropertyTable().find("class");
    cls.getValueLabels(cls.findValueIdByName("life")).setText(L"the life", en);
    cls.getValueLabels(cls.findValueIdByName("civil")).setText(L"civil", fr);

    std::wstring report;
    // With the flags set this way the different English label of life is neither applied nor
    // reported, but the French text that civil lacked is still added.
    EXPECT_TRUE(target.mergeWithReport(source, false, true, report));
    EXPECT_EQ(report, L"(modified) class property\n       (new) (" + lang(fr) + L") civil\n");

    target.merge(source);  // keepExisting because "1.2" > "1.1.1.2"
    const KelPropertyDefinition& tcls = target.getPropertyTable().getProperty("class");
    EXPECT_EQ(tcls.getValueLabelsConst(tcls.findValueIdByName("life")).getText(en, true), L"life");
    EXPECT_EQ(tcls.getValueLabelsConst(tcls.findValueIdByName("civil")).getText(fr, true),
              L"civil");

    target.setVersion("1.0");
    target.merge(source);
    EXPECT_EQ(tcls.getValueLabelsConst(tcls.findValueIdByName("life")).getText(en, true),
              L"the life");
}

TEST_F(PropertyManagerTest, SubPropertyBeforeItsSuperIsMergedUnderItsValues) {
    // "a-sub" sorts before its super property "z-top": both new.
    KelPropertyManager source;
    KelPropertyDefinition& top = define(source, "z-top");
    int v = value(source, top, "v", KelObjectKind::EVENT, 0, 0, L"v");
    KelPropertyDefinition& sub = define(source, "a-sub", 1, "", "z-top");
    // In the source v is 2 and w is "2::w". The merge has to translate that prefix, and the pid of
    // a-sub, into ids of the target, although a-sub comes first in name order.
    value(source, sub, "w", 0, 0, v, L"w");

    KelPropertyManager first;
    KelPropertyManager second;
    std::wstring r1, r2;
    first.mergeWithReport(source, true, false, r1);
    second.mergeWithReport(source, true, false, r2);
    EXPECT_EQ(r1, L"(new) a-sub property\n(new) z-top property\n");
    EXPECT_EQ(r1, r2);
    // Two empty targets must receive the same ids in the same order, so the allocation may not
    // depend on anything but the content of the source.
    EXPECT_EQ(first.getNames(), second.getNames());  // repeatable

    const KelPropertyDefinition& ttop = first.getPropertyTable().getProperty("z-top");
    const KelPropertyDefinition& tsub = first.getPropertyTable().getProperty("a-sub");
    EXPECT_EQ(tsub.getPid(), ttop.getId());
    int tv = ttop.findValueIdByName("v");
    ASSERT_EQ(tsub.getSubValues(tv).size(), 1u);
    EXPECT_EQ(first.getName(tsub.getSubValues(tv)[0]), makeValueKey(tv, "w"));
    std::string key;
    first.getQualifiedName(key, tsub.getSubValues(tv)[0]);
    EXPECT_EQ(key, "z-top::v::w");
}

TEST_F(PropertyManagerTest, ValuesOfOtherPropertiesAreNotMistakenForOwnValues) {
    // "other" exists as a value of another property: it is still new for "b".
    KelPropertyManager target;
    KelPropertyDefinition& a = define(target, "a");
    value(target, a, "other", KelObjectKind::EVENT, 0, 0, L"a other");
    define(target, "b");
    KelPropertyManager source;
    define(source, "a");
    KelPropertyDefinition& b = define(source, "b");
    value(source, b, "other", KelObjectKind::EVENT, 0, 0, L"b other");

    // In the target "other" is already recorded with a as its owner. Matching on the local name
    // across the whole manager would find that value, relabel it and leave b without one.
    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, L"(modified) b property\n + enumeration value: [other]\n      (" + lang(en) +
                          L") b other\n");
    const KelPropertyDefinition& ta = target.getPropertyTable().getProperty("a");
    EXPECT_EQ(ta.getValueLabelsConst(ta.findValueIdByName("other")).getText(en, true), L"a other");
    EXPECT_EQ(target.getPropertyTable().getProperty("b").getValues().size(), 1u);
}

TEST_F(PropertyManagerTest, ValuesAreMatchedWithinTheirObjectAndParentKind) {
    // "male" is a value for persons here; the other manager also has one for
    // events, with labels of its own.
    const int PERSON = KelObjectKind::PERSON, EVENT = KelObjectKind::EVENT;
    KelPropertyManager target;
    KelPropertyDefinition& t = define(target, "gender");
    value(target, t, "male", PERSON, 0, 0, L"man");
    KelPropertyManager source;
    KelPropertyDefinition& s = define(source, "gender");
    value(source, s, "male", PERSON, 0, 0, L"man");
    // Has the same property and local name as the value above but another object kind, so it
    // counts as a separate value. Matching by name alone would report a changed label and
    // overwrite "man".
    value(source, s, "male", EVENT, KelObjectKind::ANY, 0, L"masculine");

    std::wstring compared;
    EXPECT_TRUE(target.compare(source, compared));
    const std::wstring expected =
        L"(modified) gender property\n + enumeration value: [male]\n"
        L"      (" +
        lang(en) + L") masculine\n";
    EXPECT_EQ(compared, expected);
    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    EXPECT_EQ(report, expected);

    const KelPropertyDefinition& merged = target.getPropertyTable().getProperty("gender");
    Ids ids;
    EXPECT_EQ(merged.listEnumValues(PERSON, 0, en, ids), (std::vector<std::wstring>{L"man"}));
    // The value was stored under ANY and is found when asking for PERSON, which shows that the
    // merge kept its parent kind.
    EXPECT_EQ(merged.listEnumValues(EVENT, KelObjectKind::PERSON, en, ids),
              (std::vector<std::wstring>{L"masculine"}));
    std::wstring again;
    EXPECT_FALSE(target.mergeWithReport(source, true, false, again));
    EXPECT_EQ(again, L"");
}

TEST_F(PropertyManagerTest, HasEnumEntryAgreesWithListEnumValues) {
    const int O = KelObjectKind::EVENT;
    const int keys[] = {0, KelObjectKind::ANY, KelObjectKind::ANY_NONE, KelObjectKind::PERSON};
    // Tries each of the four parent kinds as the place of storage against each as the question,
    // sixteen cases in all. A new manager per storage kind keeps a single value in play, so a
    // non-empty list can have only one cause.
    for (int listed : keys) {
        KelPropertyManager m;
        KelPropertyDefinition& d = define(m, "p");
        value(m, d, "v", O, listed, 0, L"v");
        for (int parentKind : keys) {
            SCOPED_TRACE("listed under " + std::to_string(listed) + ", asked for " +
                         std::to_string(parentKind));
            Ids ids;
            EXPECT_EQ(d.hasEnumEntry(O, parentKind),
                      !d.listEnumValues(O, parentKind, en, ids).empty());
        }
    }
}

TEST_F(PropertyManagerTest, LongChainsOfParentsAreMerged) {
    // Each value is the parent of the next, each definition the super of the
    // next: files can hold such chains, however long.
    KelPropertyManager source;
    KelPropertyDefinition& p = define(source, "p");
    int parent = 0;
    // Each value is the parent of the next, giving a chain 30000 deep. A merge that recursed once
    // per level could exhaust the stack, so parents have to be resolved iteratively.
    for (int i = 0; i < 30000; ++i)
        parent = value(source, p, "v" + std::to_string(i), 0, 0, parent, nullptr);
    std::string super;
    for (int i = 0; i < 3000; ++i) {
        // Names run from d100000 down to d97001. In string order d97001 comes before its super
        // d97002, and so on up the chain, so supers mostly come after their subs; d100000, the top
        // one, sorts first.
        std::string name = "d" + std::to_string(100000 - i);  // mostly after their subs
        define(source, name, 1, "", super);
        super = name;
    }
    KelPropertyManager target;
    std::wstring report;
    EXPECT_TRUE(target.mergeWithReport(source, true, false, report));
    const KelPropertyDefinition& tp = target.getPropertyTable().getProperty("p");
    int last = tp.findValueIdByName("v29999");
    int pid = 0;
    int up = tp.findParentValue(last, pid);
    // The parent of v29999 is v29998, whose key starts with the target's id for v29997. Checking
    // the far end shows that the ids were translated along the whole chain.
    EXPECT_EQ(target.getName(up), makeValueKey(tp.findValueIdByName("v29997"), "v29998"));
    const KelPropertyDefinition& end = target.getPropertyTable().getProperty("d97001");
    // The last definition is 100000 - 2999 = 97001, and its super was made one step earlier as
    // 97002.
    EXPECT_EQ(target.getName(end.getPid()), "d97002");
}

TEST_F(PropertyManagerTest, DumpListsDefinitionsAndIds) {
    KelPropertyManager m;
    KelPropertyDefinition& d = define(m, "gender", 1, "enumeration");
    value(m, d, "male", KelObjectKind::PERSON, 0, 0, nullptr);
    m.setVersion("1.2");
    const std::string text = dumpText(m);
    // Searching with rfind from position 0 can match at the start only, so this is a prefix test.
    // The dump prints next_id as 2 after ids 1 and 2 were given out: it is the last id used, not
    // the next one.
    EXPECT_EQ(
        text.rfind("--------- property manager --------\npath: \"\",version=1.2, next_id: 2\n", 0),
        0u)
        << text;
    EXPECT_NE(text.find("name: gender: id: 1,pid: 0,class: enumeration,kind: 1,group: 1\n"),
              std::string::npos)
        << text;
    // The expected text includes the closing rule of 37 hyphens directly after the second entry,
    // so the check also fails if additional ids are listed.
    EXPECT_NE(text.find("------------ id/name ---------------\n[1,\"gender\"]\n[2,\"1::male\"]\n" +
                        std::string(37, '-') + "\n"),
              std::string::npos)
        << text;
}

}  // namespace
