// The tool-tip text of a model object.
#include <gtest/gtest.h>

#include <sstream>

#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/ktime.h"
#include "model/modelfix.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"
#include "support/shippedlanguage.h"

namespace {

int useEnglish() {
    return kel_test_support::useShippedLanguage([] { return getLanguageId("en"); });
}

// Passes a null object straight on. str() keeps embedded null characters, which matters because
// the text of a real object ends in one.
std::wstring tooltip(const KelObject* object) {
    std::wostringstream out;
    writeObjectTooltip(GDrawContext::of(*KelApplication::instance(0)), object, out);
    return out.str();
}

TEST(ObjectTooltip, NothingForNoObject) {
    EXPECT_EQ(tooltip(nullptr), L"");
}

TEST(ObjectTooltip, WithoutParentAndTimeNameEmptyTimeLineAndComment) {
    const int en = useEnglish();
    KelObject object;
    object.setName(en, L"Battle");
    object.setComment(en, L"A note");
    // The undefined time leaves nothing between \r and \n. The closing L'\0' is added as a single
    // character because a wide string built from a literal stops at the first null and would lose
    // it.
    EXPECT_EQ(tooltip(&object), std::wstring(L"Battle: \r\nA note") + L'\0');
}

TEST(ObjectTooltip, DefinedTimeAddsTheAgeLine) {
    const int en = useEnglish();
    KelObject object;
    object.setName(en, L"Peace");
    object.setWhen(EventTime(KelTime(1945, KelTimeModifier::NONE)));
    const std::wstring text = tooltip(&object);
    const std::wstring time = object.getWhen().format("MOD SDW SADYYYY SM SDD (CAL)");
    const std::wstring duration =
        QyXml::toWideString(formatDuration(object.getWhen().getDuration(KelTimeUnit::DAY)));
    // Guards the comparison below: a time without its year would appear on both sides and still
    // compare equal.
    ASSERT_NE(time.find(L"1945"), std::wstring::npos);
    const std::wstring age =
        toUpperFirstW(KelDictionaryRepository::getInstance()->lookup("age", en));
    EXPECT_EQ(text, L"Peace: \r" + trimW(time) + L"\n" + age + L": " + duration + L"\n" + L'\0');
}

class ObjectTooltipTree : public ModelTest {};

TEST_F(ObjectTooltipTree, AncestorsNearestFirstEachOnce) {
    useEnglish();
    const std::uint32_t dbid = group().createDatabase("A");
    KelObject* top = addPerson(dbid, 1, L"Top");
    KelObject* middle = addPerson(dbid, 2, L"Middle");
    KelObject* leaf = addPerson(dbid, 3, L"Leaf");
    // Parents are linked by object id: leaf points to middle and middle to top, which has no
    // parent yet.
    leaf->setPoid(middle->getOid());
    middle->setPoid(top->getOid());
    EXPECT_EQ(tooltip(leaf), std::wstring(L"Leaf: \r - Middle\r - Top\r\n") + L'\0');
    // A loop of parents read from a file ends the walk.
    top->setPoid(leaf->getOid());
    // Top now points back to leaf, yet the text must not change: the walk stops before naming Leaf
    // a second time.
    EXPECT_EQ(tooltip(leaf), std::wstring(L"Leaf: \r - Middle\r - Top\r\n") + L'\0');
}

}  // namespace
