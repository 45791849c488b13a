/*
 * Exercises the filter language from text to verdict: a text is parsed into a tree of criteria,
 * which is then printed, read back, copied and matched against entries. NoxFilterparse returns a
 * bare tree that the caller must hand to releaseCriterion, while NoxFilter looks after its own
 * tree. Errors show up on the captured error stream and, for excessive nesting, also in a
 * recording messenger, so both are created before the text is parsed. Tests that match on
 * properties or types first fill the managers reached through Nox.
 */
#include "fwtest.h"
#include "noxcore/framework/filter.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "support/recmessenger.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using FilterTest = FwTest;

// The text forms of attribute criteria are wrapped in \" pairs.
std::string q(const std::string& v) {
    // Adds a real backslash and quote on each side. The value is not escaped, so quotes inside it
    // stay bare between the pairs.
    return "\\\"" + v + "\\\"";
}

// Trace and error lines share the stream in the tests; these are the errors.
bool hasParseError(const std::string& text) {
    // Matches fragments of the messages, so a parser error with new wording has to be added here
    // or the tests that expect no error will miss it.
    for (const char* e : {"Cannot parse the expression", "Missing a closing parenthesis",
                          "Unknown operator", "nested too deeply"})
        if (text.find(e) != std::string::npos) return true;
    return false;
}

// A text that cannot be parsed still yields a tree, the "false" one, so callers get no null
// pointer. The text "false" itself takes the same path and reports the same error, which makes the
// two indistinguishable by result.
TEST_F(FilterTest, GrammarOfTheLanguage) {
    // The expected trees show what parsing simplifies. "x or true" becomes "true" and "x and true"
    // becomes x, but "x xor true" is kept whole. Parentheses are written around "or" and "xor"
    // only, so a group round a single comparison disappears. A negation prints a blank on both
    // sides, hence the double blank in "and  not".
    const struct {
        std::string text;
        std::string tree;   // the text form of the parsed tree
        const char* error;  // a line on the error stream, or ""
    } cases[] = {
        {"", "true", ""},
        {"  \t ", "true", ""},
        {"true", "true", ""},
        {"false", "false", "Cannot parse the expression: Returns None"},
        {"$Name = a.jpg", "$Name = " + q("a.jpg"), ""},
        {"$Name = \"a.jpg\"", "$Name = " + q("a.jpg"), ""},
        {"$Name = " + q("a.jpg"), "$Name = " + q("a.jpg"), ""},
        {"$Name != a", "$Name != " + q("a"), ""},
        {"$Size >= 10", "$Size >= " + q("10"), ""},
        {"$Size <= 10", "$Size <= " + q("10"), ""},
        {"$Size > 10", "$Size > " + q("10"), ""},
        {"$Size < 10", "$Size < " + q("10"), ""},
        {"Name like *.jpg", "Name like " + q("*.jpg"), ""},
        {"$Location contains needle", "$Location contains " + q("needle"), ""},
        {"Name [like \\\"*.JPG\\\"", "Name [like " + q("*.JPG"), ""},
        {"Name[=x", "Name [= " + q("x"), ""},
        {"Name = x>y", "Name = " + q("x>y"), ""},
        {"Name like a=b", "Name like " + q("a=b"), ""},
        // Values may hold what the language uses, when they are quoted.
        {"$Name = \"photo (1).jpg\"", "$Name = " + q("photo (1).jpg"), ""},
        {"$Name = \"cats and dogs\" or $Ext = png",
         "($Name = " + q("cats and dogs") + " or $Ext = " + q("png") + ")", ""},
        {"$Name [= \"a[1]\"", "$Name [= " + q("a[1]"), ""},
        // Precedence: or, then xor, then and, then not.
        {"$Type = image or $Type = video and $Size > 0",
         "($Type = " + q("image") + " or ($Type = " + q("video") + " and $Size > " + q("0") + "))",
         ""},
        {"a=1 xor b=2 and c=3",
         "(a = " + q("1") + " xor (b = " + q("2") + " and c = " + q("3") + "))", ""},
        {"a=1 and b=2", "a = " + q("1") + " and b = " + q("2"), ""},
        {"$Name = a.jpg or true", "true", ""},
        {"$Name = a.jpg and true", "$Name = " + q("a.jpg"), ""},
        {"$Name = a.jpg and false", "false", "Cannot parse the expression: Returns None"},
        {"$Name = a.jpg xor true", "($Name = " + q("a.jpg") + " xor true)", ""},
        {"not $Name = a.jpg", " not $Name = " + q("a.jpg"), ""},
        {"not true", "false", ""},
        {"not not true", "true", ""},
        {"a=1 and not b=2", "a = " + q("1") + " and  not b = " + q("2"), ""},
        {"(a=1 or b=2) and c=3", "(a = " + q("1") + " or b = " + q("2") + ") and c = " + q("3"),
         ""},
        {"x=1 and (a=1 or b=2)",
         "x = " + q("1") + " and (a = " + q("1") + " or b = " + q("2") + ")", ""},
        {"not (a=1 or b=2)", " not (a = " + q("1") + " or b = " + q("2") + ")", ""},
        {"x=1 and not (a=1 or b=2)",
         "x = " + q("1") + " and  not (a = " + q("1") + " or b = " + q("2") + ")", ""},
        {"not not (a=1)", " not  not a = " + q("1"), ""},
        {"not (true)", "false", ""},
        // Malformed texts.
        {"(a=1", "(a = " + q("1"), "Missing a closing parenthesis."},
        {"(a=1)b", "false", "NoxBuildExpression: Unknown operator: b"},
        {"(a=1) and", "false", "Cannot parse the expression: Returns None"},
        {"and (a=1)", "false", "Cannot parse the expression: Returns None"},
        {"(a=1) nor b=2", "false", "NoxBuildExpression: Unknown operator: nor"},
        {"Name x[= y", "false", "Cannot parse the expression: Returns None"},
        {"= x", "false", "Cannot parse the expression: Returns None"},
        {"bad name = x", "false", "Cannot parse the expression: Returns None"},
        {"a.b = x", "false", "Cannot parse the expression: Returns None"},
        {"nothing", "false", "Cannot parse the expression: Returns None"},
        // " or " needs a blank on both sides.
        {"a=1 or", "a = " + q("1 or"), ""},
        {std::string(300, '(') + "a=1" + std::string(300, ')'), "false",
         "The expression is nested too deeply."},
    };
    for (const auto& c : cases) {
        // A fresh capture for each text, made before parsing, keeps the errors of one case out of
        // the next.
        ErrCapture err;
        NoxCriterion* tree = NoxFilterparse(c.text);
        // Stops here on null because the following lines use the tree.
        ASSERT_NE(tree, nullptr) << c.text;
        EXPECT_EQ(tree->toString(), c.tree) << c.text;
        if (*c.error)
            EXPECT_TRUE(err.contains(c.error)) << c.text << "\n" << err.text();
        else
            EXPECT_FALSE(hasParseError(err.text())) << c.text << "\n" << err.text();
        // The tree may be one of the shared constants, for example for "true", so it must go
        // through releaseCriterion and not through delete.
        releaseCriterion(tree);
    }
}

// Compares the second text form with the first, not with the source text, because writing
// normalises: "a=1" comes out with blanks and with its value in \" pairs. What must hold is that a
// written form reads back to itself.
TEST_F(FilterTest, TextFormsReadBackAsTheSameTree) {
    const char* const texts[] = {
        "$Name = a",
        "Name [like \"*.JPG\"",
        "a=1 or b=2",
        "a=1 and b=2 and c=3",
        "a=1 xor b=2",
        "not a=1",
        "not not a=1",
        "not (a=1 or b=2)",
        "not (a=1 and b=2)",
        "not (a=1 xor b=2)",
        "a=1 or ((b=1 or c=1) and d=1)",
        "(a=1 or b=1) and (c=1 xor d=1)",
        "((a=1 and b=1) or c=1) and not (d=1 or e=1)",
        "a=1 xor (b=1 and not c=1)",
        "$Name = \"photo (1) or 2.jpg\" and $Ext [!= \"JPG\"",
        "$Name = \"back\\\\\"",
        "label = \\\"say \"yes\" or \"no\"\\\" and $Ext = txt",
    };
    for (const char* text : texts) {
        ErrCapture err;
        NoxFilter first(text);
        const std::string written = first.toString();
        // Parses the written form; a value that lost its quoting would split here at words such as
        // "or".
        NoxFilter again(written);
        EXPECT_EQ(again.toString(), written) << text;
        EXPECT_FALSE(hasParseError(err.text())) << text;
    }
}

TEST_F(FilterTest, NegationsInFrontOfGroupsCountAsNesting) {
    // Each group may be negated many times over; the tree's walks recurse
    // once per negation, so they count against the same bound as groups.
    std::string nots;
    for (int i = 0; i < 200; ++i)
        nots += "not ";
    std::string text;
    // 100 groups alone stay under the bound of 256 levels. With 200 negations before each group
    // the depth comes to 100 * 200 + 100 = 20,100, so only counting the negations gets this text
    // refused.
    for (int level = 0; level < 100; ++level)
        text += nots + "(";
    text += "a=1" + std::string(100, ')');
    ErrCapture err;
    NoxFilter deep(text);
    EXPECT_EQ(deep.toString(), "false");
    // The text is about 80,000 characters long, so only the start of the captured output goes into
    // a failure message.
    EXPECT_TRUE(err.contains("The expression is nested too deeply.")) << err.text().substr(0, 200);
    // A few are fine.
    NoxFilter few("not not not (a=1 or not (b=2))");
    // The group round b=2 holds one comparison and loses its parentheses, while the "or" group
    // keeps them.
    EXPECT_EQ(few.toString(), " not  not  not (a = " + q("1") + " or  not b = " + q("2") + ")");
}

TEST_F(FilterTest, FilterHolderCopiesAndUndefined) {
    NoxFilter none;
    EXPECT_EQ(none.toString(), "<undef>");
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("f");
    NoxXEntry* e = repo->add("a.jpg", nullptr);
    // A filter without a criterion selects nothing, unlike a blank text, which parses to "true".
    EXPECT_FALSE(none.match(*e));
    NoxFilter undef("<undef>");
    // "<undef>" is only a display form. Reading it back gives a filter with a "false" criterion,
    // not an undefined one.
    EXPECT_EQ(undef.toString(), "false");
    NoxFilter f("$Ext = jpg or $Ext = png");
    NoxFilter copy(f);
    EXPECT_EQ(copy.toString(), f.toString());
    // Copying clones the tree, so the two filters can be changed or destroyed independently.
    EXPECT_NE(copy.getCriterion(), f.getCriterion());
    EXPECT_TRUE(copy.match(*e));
    NoxFilter assigned;
    assigned = f;
    // Self-assignment must not release the tree before copying it; the next check would then fail.
    assigned = assigned;
    EXPECT_EQ(assigned.toString(), f.toString());
    f.clear();
    EXPECT_EQ(f.toString(), "<undef>");
    // Clearing f leaves the assigned filter working, which shows that assignment clones as well.
    EXPECT_TRUE(assigned.match(*e));
    // The constants are shared and survive every release.
    NoxFilter t("true"), t2(t);
    EXPECT_EQ(t.getCriterion(), NoxFilterTrue::instance());
    EXPECT_EQ(t2.getCriterion(), NoxFilterTrue::instance());
    // This tree keeps the constant "true" below an ordinary node, since "xor true" is not
    // simplified. Releasing the node must leave the constant alive for the checks that follow.
    releaseCriterion(NoxFilterparse("a=1 xor true"));
    releaseCriterion(NoxFilterTrue::instance());
    EXPECT_TRUE(NoxFilterTrue::instance()->match(*e));
    EXPECT_FALSE(NoxFilterFalse::instance()->match(*e));
}

// Blanks and tabs both separate words. The two remainders differ: afterFirstWord keeps the
// separator in front, beforeLastWord drops the one at the end. For a single word the first returns
// nothing and the second returns the word itself.
TEST_F(FilterTest, TextWordHelpers) {
    EXPECT_EQ(firstWord("a b\tc"), "a");
    EXPECT_EQ(afterFirstWord("a b\tc"), " b\tc");
    EXPECT_EQ(lastWord("a b\tc"), "c");
    EXPECT_EQ(beforeLastWord("a b\tc"), "a b");
    EXPECT_EQ(firstWord("one"), "one");
    EXPECT_EQ(afterFirstWord("one"), "");
    EXPECT_EQ(lastWord("one"), "one");
    EXPECT_EQ(beforeLastWord("one"), "one");
}

// Entries made in the test, with their properties and types.
class CriterionTest : public FwTest {
protected:
    void SetUp() override {
        // The base set-up runs first, before the repository is requested.
        FwTest::SetUp();
        m_repo = NoxXEntryRepository::getRepository("c");
    }
    // The managers that the tests fill are reached through static Nox calls and belong to no
    // fixture member, so nothing in this class would end them by going out of scope.
    void TearDown() override { Nox::shutdown(); }
    // The entry stays with the repository; tests keep the plain pointer and do not delete it.
    NoxXEntry* entry(const std::string& name) { return m_repo->add(name, nullptr); }
    // Parses the filter anew on each call, so a check covers the parser as well as the match.
    bool accepts(const std::string& filter, const NoxXEntry* e) {
        return NoxFilter(filter).match(*e);
    }

private:
    NoxXEntryRepository* m_repo = nullptr;
};

TEST_F(CriterionTest, AttributeComparisons) {
    NoxXEntry* upper = entry("A.jpg");
    NoxXEntry* plain = entry("b.png");
    // A "[" before the operator makes it ignore case: "[= a.jpg" accepts A.jpg and "[!= a.jpg"
    // refuses it. "like" must cover the whole value, so "b.pn" does not match b.png, and "?"
    // stands for one character, the dot included. When both sides of "xor" hold, the entry is
    // refused.
    const struct {
        const char* filter;
        const NoxXEntry* entry;
        bool accepted;
    } cases[] = {
        {"$Name = \"a.jpg\"", upper, false},
        {"$Name [= \"a.jpg\"", upper, true},
        {"$Name != a.jpg", upper, true},
        {"$Name [!= a.jpg", upper, false},
        {"$Ext = jpg", upper, true},
        {"$Ext < k", upper, true},
        {"$Ext < jpg", upper, false},
        {"$Ext <= jpg", upper, true},
        {"$Ext > jpg", plain, true},
        {"$Ext >= png", plain, true},
        {"$Ext > png", plain, false},
        // Texts sort byte by byte: 10 before 9.
        {"$Name < 9", entry("10"), true},
        {"$Name like *.jpg", upper, true},
        {"$Name like a.*", upper, false},
        {"$Name [like a.*", upper, true},
        {"$Name like ?.png", plain, true},
        {"$Name like b?png", plain, true},
        {"$Name like b.pn", plain, false},
        {"$Unknown = \"\"", plain, true},
        {"$Name = a or $Ext = png", plain, true},
        {"$Name = a xor $Ext = png", plain, true},
        {"$Name = b.png xor $Ext = png", plain, false},
        {"$Name = b.png and $Ext = png", plain, true},
        {"not $Ext = png", plain, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts(c.filter, c.entry), c.accepted)
            << c.filter << " on " << c.entry->getName();
}

// A flat chain of "or" or "and" is read with every term, however long;
// groups joined in a chain are no nesting. Only real nesting meets the
// bound, and then the user is told and the filter selects nothing.
TEST_F(CriterionTest, LongChainsKeepEveryTerm) {
    NoxXEntry* first = entry("f0");
    NoxXEntry* last = entry("f299");
    NoxXEntry* other = entry("g1");
    // Puts the joining word between terms only: chain(3, " or ", names) gives "$Name = f0 or $Name
    // = f1 or $Name = f2".
    auto chain = [](int n, const std::string& join, const std::function<std::string(int)>& term) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += (i ? join : std::string()) + term(i);
        return text;
    };
    auto names = [](int i) { return "$Name = f" + std::to_string(i); };
    auto grouped = [](int i) { return "($Name = f" + std::to_string(i) + ")"; };
    // Terms that are true for entries not named x followed by a number, so an "and" chain of them
    // is decided by whatever comes last.
    auto holds = [](int i) { return "$Name != x" + std::to_string(i); };
    auto misses = [](int i) { return "$Name = x" + std::to_string(i); };
    // The deciding term usually sits at the end, so a chain cut short would give the wrong
    // verdict. In the "xor" case f299 fulfils exactly one of the 300 terms, an odd number, and is
    // accepted.
    const struct {
        const char* what;
        std::string text;
        const NoxXEntry* entry;
        bool accepted;
    } cases[] = {
        {"first of 300 alternatives", chain(300, " or ", names), first, true},
        {"last of 300 alternatives", chain(300, " or ", names), last, true},
        {"none of 300 alternatives", chain(300, " or ", names), other, false},
        {"last of 300 grouped alternatives", chain(300, " or ", grouped), last, true},
        {"300 conditions that hold", chain(300, " and ", holds), other, true},
        {"300 conditions, the last fails", chain(299, " and ", holds) + " and $Name != g1", other,
         false},
        {"300 grouped conditions",
         chain(300, " and ", [](int i) { return "($Size != " + std::to_string(i) + "0)"; }), other,
         true},
        {"300 terms of xor", chain(300, " xor ", names), last, true},
        {"a chain inside a group", "$Ext = png or (" + chain(300, " or ", names) + ")", last, true},
        {"none of 20,000 alternatives", chain(20000, " or ", names), other, false},
        {"the last of 20,000 alternatives", chain(19999, " or ", misses) + " or $Name = f299", last,
         true},
    };
    for (const auto& c : cases) {
        // Created before the filter, because the errors in question are raised while the text is
        // parsed.
        RecordingMessenger messenger;
        ErrCapture err;
        NoxFilter filter(c.text);
        EXPECT_EQ(filter.match(*c.entry), c.accepted) << c.what;
        EXPECT_FALSE(hasParseError(err.text())) << c.what << "\n" << err.text().substr(0, 300);
        EXPECT_TRUE(messenger.errors.empty()) << c.what;
        // The copy and the text form keep every term too.
        const NoxFilter copy(filter);
        EXPECT_EQ(copy.match(*c.entry), c.accepted) << c.what;
        const std::string written = filter.toString();
        // The check on the copy covers cloning; this one covers writing and parsing a long chain
        // again.
        EXPECT_EQ(NoxFilter(written).toString(), written) << c.what;
    }
    // The 20,000 alternatives are all in the text form.
    const std::string text = NoxFilter(chain(20000, " or ", names)).toString();
    // The first term is followed by " or " and the last, f19999, by the closing parenthesis, so
    // neither end of the chain was cut.
    EXPECT_NE(text.find("$Name = \\\"f0\\\" or "), std::string::npos);
    EXPECT_NE(text.find("$Name = \\\"f19999\\\")"), std::string::npos);

    // Real nesting beyond the bound: the user is told, nothing is selected.
    {
        RecordingMessenger messenger;
        ErrCapture err;
        // The added " or $Name = g1" would accept the entry on its own. That it is refused below
        // shows that the whole filter is rejected, not just the part that is too deep.
        NoxFilter deep(std::string(300, '(') + "$Name = f0" + std::string(300, ')') +
                       " or $Name = g1");
        EXPECT_EQ(deep.toString(), "false");
        EXPECT_FALSE(deep.match(*other));
        // Exactly one message: the user is not told again for each level or for the term after the
        // groups.
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_NE(messenger.errors[0].find("nested more than 256 levels"), std::string::npos)
            << messenger.errors[0];
    }
    // Groups that alternate "or" and "and" nest for real, however they end
    // the text: deep ones are refused, not walked until the stack runs out.
    auto alternating = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "$Name = x" + std::to_string(i) + (i % 2 ? " and (" : " or (");
        return text + "$Name = f299" + std::string(levels, ')');
    };
    // 300 lies just over the bound of 256. 100,000 would exhaust the stack if the depth were
    // checked only after recursing.
    for (int levels : {300, 100000}) {
        RecordingMessenger messenger;
        ErrCapture err;
        NoxFilter deep(alternating(levels));
        EXPECT_EQ(deep.toString(), "false") << levels;
        EXPECT_FALSE(deep.match(*last)) << levels;
        ASSERT_EQ(messenger.errors.size(), 1u) << levels;
        EXPECT_NE(messenger.errors[0].find("nested more than 256 levels"), std::string::npos);
    }
    {
        RecordingMessenger messenger;
        ErrCapture err;
        // x0 or (x1 and (x2 or ... f299)): the odd terms fail, so nothing holds.
        NoxFilter shallow(alternating(200));
        EXPECT_TRUE(messenger.errors.empty());
        EXPECT_FALSE(shallow.match(*last));
        // The same shape with the odd term turned round, so the innermost term decides: x0 fails,
        // "!= x1" holds, x2 fails and f299 matches. It shows that the deepest term is kept and
        // evaluated.
        NoxFilter holds("$Name = x0 or ($Name != x1 and ($Name = x2 or $Name = f299))");
        EXPECT_TRUE(holds.match(*last));
        EXPECT_EQ(NoxFilter(holds.toString()).toString(), holds.toString());
    }
}

TEST_F(CriterionTest, EntriesWithOddNames) {
    const std::string names[] = {"a b.txt",      "q\"uote.txt",           "-dash.txt",
                                 "it's (1).txt", "\xc3\xa9t\xc3\xa9.txt", "tab\there.txt",
                                 "x = y.txt"};
    // (Names with a line end are not kept by the repository at all.)
    std::vector<NoxXEntry*> entries;
    for (const std::string& n : names) {
        // Entries are stored in the order of the names, so the index i or j refers to the same
        // item in both lists.
        entries.push_back(entry(n));
        ASSERT_NE(entries.back(), nullptr) << n;
        // The label repeats the name, which lets the property filter below be checked with the
        // same awkward texts.
        Nox::getPropertyManager()->getPropertyManager(n, true)->set("label", n);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        ErrCapture err;
        const std::string& n = names[i];
        // Quoted by hand, and as read back from its own text form.
        const NoxFilter byName("$Name = \"" + n + "\"");
        const NoxFilter again(byName.toString());
        // In \" pairs, as the text forms write values, a value may hold quotes
        // next to a logical word.
        const NoxFilter byLabel("label = " + q(n) + " and $Name like " + q("*.txt"));
        for (size_t j = 0; j < entries.size(); ++j) {
            // Each filter is tried on each entry and must accept its own alone. A badly split
            // value could otherwise go unnoticed by accepting everything or nothing.
            EXPECT_EQ(byName.match(*entries[j]), i == j) << n << " / " << names[j];
            EXPECT_EQ(again.match(*entries[j]), i == j) << byName.toString() << " / " << names[j];
            EXPECT_EQ(byLabel.match(*entries[j]), i == j) << n << " / " << names[j];
        }
        EXPECT_FALSE(hasParseError(err.text())) << n << "\n" << err.text();
    }
}

TEST_F(CriterionTest, ContainsReadsTheFileThatTheValueNames) {
    const std::string dirPath = mkdir("docs");
    write("docs/letter.txt", "Dear John,\nthe needle is here.\n");
    write("docs/empty.txt", "");
    NoxStandAlonePhysicalDirectory dir(NoxPath(dirPath), false);
    // The files are written before this call, so that the directory finds them when it is read.
    dir.updateDir(false);
    // The word stands in the letter's text and not in its name, so it is found through $Content
    // but not through $Name. An empty file is searched without a hit.
    EXPECT_TRUE(accepts("$Content contains needle", dir.findEntry("letter.txt")));
    EXPECT_FALSE(accepts("$Content contains needle", dir.findEntry("empty.txt")));
    EXPECT_FALSE(accepts("$Name contains needle", dir.findEntry("letter.txt")));
}

TEST_F(CriterionTest, PropertiesByTheEntryName) {
    NoxXEntry* e = entry("sun.jpg");
    // Nothing loaded for the file: refused whatever the operator.
    EXPECT_FALSE(accepts("rating != 0", e));
    // Properties are looked up by the entry's name, so this string must equal the name given to
    // entry() above.
    NoxPropertyManager* p = Nox::getPropertyManager()->getPropertyManager("sun.jpg", true);
    p->set("rating", "5");
    p->set("place", "Lake Geneva");
    EXPECT_TRUE(accepts("rating = 5", e));
    EXPECT_TRUE(accepts("rating > 4", e));
    EXPECT_FALSE(accepts("rating = 4", e));
    // A property that is not set refuses the entry even for "!=". $Type behaves differently: an
    // entry without a type is accepted by "!=".
    EXPECT_FALSE(accepts("missing != x", e));
    EXPECT_TRUE(accepts("place [= \"lake geneva\"", e));
    EXPECT_FALSE(accepts("place = \"lake geneva\"", e));
}

TEST_F(CriterionTest, TypeCriterion) {
    // Each line gives a type name and, in quotes, the filter that an entry must pass to have that
    // type.
    write("types.ini",
          "image \"$Ext [= jpg or $Ext [= png\"\n"
          "image.jpeg \"$Ext [= jpg\"\n"
          "doc \"$Ext = txt\"\n");
    // Must follow the writing of the file, which it reads by name, and come before the first
    // question about a type.
    Nox::getTypeManager()->reset("types.ini");
    NoxXEntry* jpeg = entry("a.JPG");
    NoxXEntry* png = entry("b.png");
    NoxXEntry* none = entry("c.bin");
    // a.JPG passes the filters of both image and image.jpeg, yet "$Type = image" refuses it and
    // "$Type = image.jpeg" accepts it: the more specific type is the one compared. b.png passes
    // only the first filter and is plain image. c.bin has no type, so "=" refuses it and "!="
    // accepts it.
    const struct {
        const char* filter;
        const NoxXEntry* entry;
        bool accepted;
    } cases[] = {
        {"$Type = image", none, false},      {"$Type != image", none, true},
        {"$Type = image", png, true},        {"$Type = image.jpeg", jpeg, true},
        {"$Type = image", jpeg, false},      {"$Type [= IMAGE.JPEG", jpeg, true},
        {"$Type = IMAGE.JPEG", jpeg, false}, {"$Type != doc", jpeg, true},
        {"$Type like image*", jpeg, true},   {"$Type like doc*", png, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts(c.filter, c.entry), c.accepted)
            << c.filter << " on " << c.entry->getName();
}

TEST_F(CriterionTest, TypesThatAskForTypesDoNotRecurse) {
    // Both filters ask for the type of the entry whose type is being worked out, which would go
    // round without end if the question were simply asked again.
    write("types.ini", "self \"$Type = self\"\nother \"$Type != self\"\n");
    Nox::getTypeManager()->reset("types.ini");
    NoxXEntry* e = entry("x.jpg");
    std::list<std::string> types;
    // Testing "self" asks "$Type = self", which fails, so that type is left out. Testing "other"
    // asks "$Type != self", which holds, so it is the only one listed.
    e->getTypes(types);
    // Inside the question the entry has no types: "=" refuses, "!=" accepts.
    EXPECT_EQ(types, (std::list<std::string>{"other"}));
    EXPECT_EQ(e->getType(), "other");
}

TEST_F(CriterionTest, TextFormsOfTheClasses) {
    NoxCriterion* a = NoxFilterparse("a = 1");
    NoxCriterion* b = NoxFilterparse("b [= 2");
    // Each tree is given clones of its own, so a and b stay with the test, serve for several trees
    // and are released at the end.
    NoxFilterOr orTree(a->clone(), b->clone());
    EXPECT_EQ(orTree.toString(), "(a = " + q("1") + " or b [= " + q("2") + ")");
    NoxFilterAnd andTree(a->clone(), b->clone());
    EXPECT_EQ(andTree.toString(), "a = " + q("1") + " and b [= " + q("2"));
    NoxFilterNot notTree(a->clone());
    EXPECT_EQ(notTree.toString(), " not a = " + q("1"));
    // Points into b and not to a copy, so it may be used only until b is released.
    auto* attr = dynamic_cast<NoxAttributeCriterion*>(b);
    ASSERT_NE(attr, nullptr);
    EXPECT_FALSE(attr->isCaseSensitive());
    // The operator is kept without its "["; case handling is stored apart and joined again when
    // the text "b [= ..." is written.
    EXPECT_EQ(attr->getOperator(), "=");
    // A cloned "or" node is an object of its own and not a shared constant, so a unique_ptr may
    // delete it.
    std::unique_ptr<NoxCriterion> copy(orTree.clone());
    EXPECT_EQ(copy->toString(), orTree.toString());
    releaseCriterion(a);
    releaseCriterion(b);
}

}  // namespace
