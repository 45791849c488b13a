// The SIMILE Razezira project of a timeline view: data file name, unit
// names, the data file of events of every precision and the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "html/htmlfix.h"
#include "kel/html/htmlmap.h"
#include "kel/model/dbinst.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/guictx.h"
#include "kel/model/kobject.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/qystring.h"

namespace {

// Exports small databases with doMappingSimile() and checks the two files it writes: the XML data
// file of events and the page that loads it. Tests fill the database of the SimileTest fixture
// first and call cache() last, which maps the group onto a view and sets the unit that the export
// reads. SimileBytesTest builds on this fixture and compares the output with kept files or a
// checksum. Page checks go by line number, so lines() splits the text at each newline, and text
// after the last newline is not counted.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The page's extension is replaced by .xml, and a page that already ends in .xml, in either case,
// gets "-data.xml" instead, so the data cannot overwrite the page. The dot in "/out.d/project"
// belongs to the folder and does not count as an extension.
TEST(SimileDataPath, NeverThePagePath) {
    const std::map<std::string, std::string> cases{
        {"/out/project.htm", "/out/project.xml"},
        {"/out/project.html", "/out/project.xml"},
        {"/out/project", "/out/project.xml"},
        {"/out.d/project", "/out.d/project.xml"},
        {"/out/project.xml", "/out/project-data.xml"},
        {"/out/project.XML", "/out/project-data.xml"},
        {"project.htm", "project.xml"},
    };
    for (const auto& [page, data] : cases) {
        EXPECT_EQ(getSimileDataPath(page), data) << page;
        EXPECT_NE(getSimileDataPath(page), page);
    }
}

// Two units have no constant of their own name here: FIFTY borrows the next larger one, CENTURY,
// and NONE falls back to YEAR.
TEST(SimileUnitName, EveryUnitHasAWidgetConstant) {
    const std::map<KelTimeUnit, std::string> cases{
        {KelTimeUnit::SECOND, "SECOND"}, {KelTimeUnit::MINUTE, "MINUTE"},
        {KelTimeUnit::HOUR, "HOUR"},     {KelTimeUnit::DAY, "DAY"},
        {KelTimeUnit::MONTH, "MONTH"},   {KelTimeUnit::YEAR, "YEAR"},
        {KelTimeUnit::DECADE, "DECADE"}, {KelTimeUnit::CENTURY, "CENTURY"},
        {KelTimeUnit::FIFTY, "CENTURY"}, {KelTimeUnit::MILLENNIUM, "MILLENNIUM"},
        {KelTimeUnit::NONE, "YEAR"},
    };
    for (const auto& [unit, name] : cases)
        EXPECT_EQ(simileUnitName(static_cast<int>(unit)), name) << static_cast<int>(unit);
    // The parameter is a plain int, so a number that is no unit can arrive too; -7 gets the same
    // fallback as NONE.
    EXPECT_STREQ(simileUnitName(-7), "YEAR");
}

class SimileTest : public HtmlTest {
protected:
    void SetUp() override {
        // The base set-up runs first because the lines after it use the group and the home folder
        // that the base class provides.
        HtmlTest::SetUp();
        dbid = group().createDatabase("S");
        out = home.file("out");
        std::filesystem::create_directories(out);
    }
    // Stores an event and returns the database's own entry, looked up by id, not the local one.
    // Changes that a test makes through the pointer therefore reach the export. The comment is set
    // in French only, as "Note " plus the French name.
    KelEvent* add(std::uint32_t id, const EventTime& when, const std::wstring& french,
                  const std::wstring& english) {
        KelEvent event(id, dbid);
        event.setWhen(when);
        event.setName(fr, french);
        event.setName(en, english);
        event.setComment(fr, L"Note " + french);
        db(dbid).addEvent(event);
        return &db(dbid).getEvent(id);
    }
    // Every call uses the same view key, so a test that exports several times asks the repository
    // for that key again. The reference comes from the repository and the caller does not free it.
    KelOVCache& cache(KelTimeUnit unit) {
        KelOVCache& c = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
        c.remap(group());
        c.setTimeUnit(unit);
        return c;
    }
    // A text that does not parse is reported by name, but the test goes on with the undefined
    // time, because EXPECT does not stop it.
    static KelTime parsed(const char* text, const char* format,
                          AbstractKelCalendar* cal = nullptr) {
        KelTime t(text, format, KelTimeModifier::NONE, cal);
        EXPECT_TRUE(t.isDefined()) << text;
        return t;
    }
    // Builds a time from a year and the number of a date type, for precisions that the parsed
    // texts do not cover. For type 13 the first argument counts centuries: 18 is the eighteenth
    // century and -5 the fifth century BC. The decade, fifty and millennium events pass a year
    // instead, such as 1781, 1751 and 1001.
    static KelTime typed(int year, int type) {
        return KelTime(year, 0, static_cast<KelDateType>(type), KelTimeModifier::NONE, nullptr);
    }

    const int en = englishId();
    const int fr = getLanguageId("fr");
    std::uint32_t dbid = 0;
    std::string out;
};

TEST_F(SimileTest, EventsOfEveryPrecisionAndThePage) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Prise de la Bastille", L"Storming");
    add(2, typed(1789, 4), L"Ann\u00e9e", L"Year");
    add(3, parsed("1789/08", "ADYYYY/MM"), L"Mois", L"Month");
    add(4, parsed("1789/08/04 21:30:15", "ADYYYY/MM/DD HH24:MI:SS"), L"Nuit", L"Night");
    add(5, parsed("1789/08/04 21", "ADYYYY/MM/DD HH24"), L"Heure", L"Hour");
    add(6, parsed("1789/08/04 21:30", "ADYYYY/MM/DD HH24:MI"), L"Minute", L"Minute");
    add(7, typed(18, 13), L"Si\u00e8cle", L"Century");
    add(8, typed(1781, 11), L"D\u00e9cennie", L"Decade");
    add(9, typed(1001, 14), L"Mill\u00e9naire", L"Millennium");
    add(10, typed(1751, 20), L"Demi-si\u00e8cle", L"Fifty");
    add(11, parsed("-44/03/15", "ADYYYY/MM/DD"), L"Ides de mars", L"Ides");
    add(12, typed(-5, 13), L"Ve av. J.-C.", L"Fifth BC");
    add(13,
        EventTime(KelTimeInterval(parsed("1914/07/28", "ADYYYY/MM/DD"),
                                  parsed("1918/11/11", "ADYYYY/MM/DD"))),
        L"Grande Guerre", L"Great War");
    // The date is read in the Julian calendar, while the data file carries Gregorian dates, so the
    // export has to convert it: ten days are added here.
    add(14, parsed("1582/10/04", "ADYYYY/MM/DD", KelCalendar::get("julian")), L"Julien", L"Julian");
    add(15, EventTime(), L"Sans date", L"Undated");
    // The event is added with empty names and then given quotes, an ampersand, a tag, a control
    // character that XML 1.0 does not allow, and sequences that would end a comment, a CDATA
    // section or the element. The check that the file is well formed depends on all of them being
    // handled.
    KelEvent* hostile = add(16, parsed("1800/01/01", "ADYYYY/MM/DD"), L"", L"");
    hostile->setName(fr, L"\"Q\" & <t> \x01");
    hostile->setComment(fr, L"-- ]]> </event>");
    // The years 50 and 100 stand on either side of the point where the written form of a date
    // changes.
    add(18, parsed("50/06/01", "ADYYYY/MM/DD"), L"An 50", L"Year 50");
    add(19, parsed("100/06/01", "ADYYYY/MM/DD"), L"An 100", L"Year 100");
    KelEvent* english = add(17, parsed("1801/01/01", "ADYYYY/MM/DD"), L"", L"Only English");
    // add() has set an empty French name as well, so the whole set of names is replaced before the
    // English one is put back. The title must then come from a language other than French.
    english->getNames() = KelMLString();
    english->setName(en, L"Only English");

    const std::string page = out + "/project.htm";
    RecordingMessenger messenger;
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
    EXPECT_TRUE(messenger.errors.empty());
    const std::string data = out + "/project.xml";
    ASSERT_TRUE(isWellFormed(data));
    ASSERT_TRUE(isWellFormed(page));
    const std::string xml = readFile(data);
    // Nineteen events were added, with ids 1 to 19, and the undated one, id 15, is left out: 18
    // remain.
    EXPECT_EQ(countOf(xml, "<event "), 18);
    EXPECT_NE(xml.find("start=\"Jul 14 1789 00:00:00 GMT\""), std::string::npos);
    // An event of a single day has the same start and end, so the end is the day itself and not
    // the midnight after it.
    EXPECT_NE(xml.find("end=\"Jul 14 1789 00:00:00 GMT\""), std::string::npos);
    EXPECT_NE(xml.find("title=\"Prise de la Bastille\""), std::string::npos);
    EXPECT_NE(xml.find(">Note Prise de la Bastille</event>"), std::string::npos);
    EXPECT_NE(xml.find("start=\"Jul 28 1914 00:00:00 GMT\" title=\"Grande Guerre\""),
              std::string::npos);
    EXPECT_NE(xml.find("end=\"Nov 11 1918 00:00:00 GMT\""), std::string::npos);
    EXPECT_NE(xml.find("title=\"Only English\""), std::string::npos);
    // Times of day end on their own day.
    for (const char* title : {"Nuit", "Heure", "Minute"})
        EXPECT_NE(xml.find("end=\"Aug 04 1789 00:00:00 GMT\" start=\"Aug 04 1789 00:00:00 GMT\" "
                           "title=\"" +
                           std::string(title) + "\""),
                  std::string::npos)
            << title << "\n"
            << xml;
    EXPECT_EQ(xml.find("Sans date"), std::string::npos);
    // 4 October 1582 of the Julian calendar is 14 October of the Gregorian.
    EXPECT_NE(xml.find("start=\"Oct 14 1582 00:00:00 GMT\""), std::string::npos);
    // Before the year 100 the widget's parser needs the expanded ISO form;
    // its year is astronomical (44 BC is -43).
    EXPECT_NE(xml.find("start=\"-000043-03-15T00:00:00Z\""), std::string::npos);
    // Year 50 is written with a sign and six digits, as +000050.
    EXPECT_NE(xml.find("start=\"+000050-06-01T00:00:00Z\""), std::string::npos);
    // Year 100 is the first to use the short form, without padding to four digits.
    EXPECT_NE(xml.find("start=\"Jun 01 100 00:00:00 GMT\""), std::string::npos);

    const std::string html = readFile(page);
    const std::vector<std::string> l = lines(html);
    // The checks below use fixed indexes counted from 0, so the number of lines is asserted first;
    // a shorter page would otherwise be read out of bounds. The count does not depend on the
    // events: the empty view has 63 lines as well.
    ASSERT_EQ(l.size(), 63u);
    EXPECT_EQ(l[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // This expects the default address, so a test that sets another one has to clear it before it
    // ends.
    EXPECT_EQ(l[5], "<script src=\"" + std::string(KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL) +
                        "\" type=\"text/javascript\">");
    // With a start position of 0, rfind() can match only at the very beginning, which makes this a
    // test for the prefix.
    EXPECT_EQ(std::string(KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL).rfind("https://", 0), 0u);
    EXPECT_EQ(l[26], "        width:          \"70%\", ");
    // The first band is coarser than the unit of the view, DECADE over YEAR; the second band, in
    // l[38], has the unit itself.
    EXPECT_EQ(l[27], "        intervalUnit:   Timeline.DateTime.DECADE, ");
    EXPECT_EQ(l[31], "\t  showEventText:  false,");
    EXPECT_EQ(l[38], "        intervalUnit:   Timeline.DateTime.YEAR,");
    // The band starts at the earliest dated object (the fifth century BC).
    EXPECT_EQ(l[25].rfind("        date:           "
                          "\"\\u002D000499\\u002D01\\u002D01T00:00:00Z\",",
                          0),
              0u)
        << l[25];
    EXPECT_EQ(l[36], l[25]);
    // The script names the data file without a folder, so the browser looks for it beside the page
    // and the two files have to be moved together.
    EXPECT_EQ(l[46],
              "  Timeline.loadXML(\"project.xml\", function(xml, url) { "
              "eventSource.loadXML(xml, url); });");
    EXPECT_EQ(l[60],
              "<div id=\"my-timeline\" style=\"height: 150px; border: 1px solid #aaa\"></div>");
    EXPECT_EQ(l[62], "</html>");
}

// The title of an event is its display name: a GEDCOM surname loses its
// slashes there, not in the database.
TEST_F(SimileTest, TitlesAreShownWithoutSurnameSlashes) {
    KelEvent* person = add(1, parsed("1830/05/29", "ADYYYY/MM/DD"), L"Louise /Simon/", L"Louise");
    const std::string page = out + "/names.htm";
    RecordingMessenger messenger;
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
    const std::string xml = readFile(out + "/names.xml");
    EXPECT_NE(xml.find("title=\"Louise Simon\""), std::string::npos) << xml;
    EXPECT_EQ(person->getName(fr), L"Louise /Simon/");
}

// The only event has no date, so no event element may appear. The data file must still be written
// and be well formed, because the page names it in any case.
TEST_F(SimileTest, EmptyViewWritesAnEmptyDataElement) {
    add(1, EventTime(), L"Sans date", L"Undated");
    const std::string page = out + "/empty.htm";
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::DAY)));
    ASSERT_TRUE(isWellFormed(out + "/empty.xml"));
    EXPECT_EQ(readFile(out + "/empty.xml").find("<event"), std::string::npos);
    const std::vector<std::string> l = lines(readFile(page));
    ASSERT_EQ(l.size(), 63u);
    // For a view in days the coarser band has months, just as a view in years gets decades.
    EXPECT_EQ(l[27], "        intervalUnit:   Timeline.DateTime.MONTH, ");
    EXPECT_EQ(l[38], "        intervalUnit:   Timeline.DateTime.DAY,");
}

TEST_F(SimileTest, HostilePageNameIsEscapedInTheScript) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille", L"Bastille");
    // A POSIX file name may hold any character except the slash and the null character, so this
    // page can really be created. Its name carries marks that could end a string, a tag or a
    // comment if they were copied as they are.
    const std::string page = out + "/a\"b'c--<script>&\\d.htm";
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
    ASSERT_TRUE(isWellFormed(page));
    const std::vector<std::string> l = lines(readFile(page));
    ASSERT_EQ(l.size(), 63u);
    EXPECT_EQ(l[46],
              "  "
              "Timeline.loadXML("
              "\"a\\u002522b\\u002527c\\u002D\\u002D\\u00253Cscript\\u00253E\\u002526\\u00255Cd."
              "xml\", "
              "function(xml, url) { eventSource.loadXML(xml, url); });");
    // Escaping applies only to the address in the script; on disk the data file keeps the raw
    // characters of the page's name.
    EXPECT_TRUE(std::filesystem::exists(out + "/a\"b'c--<script>&\\d.xml"));
}

TEST_F(SimileTest, ScriptAddressIsASetting) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille", L"Bastille");
    KelHtmlMapper::setSimileScriptUrl(
        "https://widgets.example.org/timeline/api/timeline-api.js?a=1&b=2");
    const std::string page = out + "/p.htm";
    // The result is kept and the setting cleared before anything is asserted. A fatal assertion
    // leaves the test body at once, and the changed address would then stay in place for the tests
    // that follow.
    const bool ok = KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR));
    KelHtmlMapper::setSimileScriptUrl("");
    ASSERT_TRUE(ok);
    // The page is XML, so the ampersand of the address has to appear as &amp; inside the
    // attribute.
    EXPECT_EQ(
        lines(readFile(page))[5],
        "<script src=\"https://widgets.example.org/timeline/api/timeline-api.js?a=1&amp;b=2\" "
        "type=\"text/javascript\">");
    // Setting an empty address brings back the default one.
    EXPECT_EQ(KelHtmlMapper::getSimileScriptUrl(), KelHtmlMapper::DEFAULT_SIMILE_SCRIPT_URL);
}

TEST_F(SimileTest, ExistingDataFileIsReplacedOnlyAfterConfirmation) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille", L"Bastille");
    const std::string page = out + "/project.htm";
    const std::string data = out + "/project.xml";
    // The path is relative to the home folder, so this is the same file as data, written before
    // the export wants to create it.
    home.write("out/project.xml", "precious");
    {
        // The messenger answers no to every question. It is not passed to the mapper but takes
        // effect by being created, so each one lives in its own block and is gone before the next
        // is made.
        RecordingMessenger messenger(false);
        EXPECT_FALSE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
        // There is one question, and it names the data file, not the page.
        ASSERT_EQ(messenger.questions.size(), 1u);
        EXPECT_NE(messenger.questions[0].find(data), std::string::npos);
    }
    EXPECT_EQ(readFile(data), "precious");
    // The refusal stops the whole export: a new page beside old data would show the wrong events.
    EXPECT_FALSE(std::filesystem::exists(page));
    {
        RecordingMessenger messenger(true);
        EXPECT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
        // The page still does not exist at this point, so again only the data file needs a
        // confirmation.
        EXPECT_EQ(messenger.questions.size(), 1u);
    }
    EXPECT_TRUE(isWellFormed(data));
    EXPECT_TRUE(std::filesystem::exists(page));
}

TEST_F(SimileTest, FailuresAreReportedAndNothingIsHalfWritten) {
    RecordingMessenger messenger;
    // An empty path fails without a crash, and so does a folder that does not exist. The export
    // does not create the missing folder, as the last check shows.
    EXPECT_FALSE(KelHtmlMapper::shared().doMappingSimile("", cache(KelTimeUnit::YEAR)));
    EXPECT_FALSE(
        KelHtmlMapper::shared().doMappingSimile(out + "/missing/p.htm", cache(KelTimeUnit::YEAR)));
    EXPECT_FALSE(messenger.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(out + "/missing"));
}

// A page that cannot be written stops the export with its reason, and the
// data file of the export is not left behind: an older one stays as it was.
TEST_F(SimileTest, UnwritablePageLeavesNoDataFile) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille", L"Bastille");
    struct Case {
        const char* what;
        bool folder;   // a folder stands where the page goes
        bool oldData;  // a data file of an earlier export is there
    };
    // Two reasons why the page cannot be written are each combined with and without older data,
    // since cleaning up must remove a new data file but keep an old one.
    const Case cases[] = {{"folder", true, false},
                          {"read-only page", false, false},
                          {"folder, old data", true, true},
                          {"read-only page, old data", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a folder of its own, so that files left by one case are not counted in the
        // next.
        const std::string dir = out + "/case" + std::to_string(++n);
        std::filesystem::create_directories(dir);
        const std::string page = dir + "/project.htm";
        const std::string data = dir + "/project.xml";
        if (c.folder) {
            // A folder with the page's name cannot be opened as a file for writing.
            std::filesystem::create_directories(page);
        } else {
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before the write permission is taken away.
            std::ofstream(page) << "old page";
            std::filesystem::permissions(
                page, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        }
        if (c.oldData) std::ofstream(data) << "precious";
        // The answer is yes, so an existing data file is not what stops the export; the failure
        // has to come from the page.
        RecordingMessenger messenger(true);
        EXPECT_FALSE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)))
            << c.what;
        // Exactly one error is expected, and it gives the page's path, so the user learns which of
        // the two files failed.
        ASSERT_EQ(messenger.errors.size(), 1u) << c.what;
        EXPECT_NE(messenger.errors[0].find("Cannot create file: " + page), std::string::npos)
            << c.what << ": " << messenger.errors[0];
        if (c.oldData)
            EXPECT_EQ(readFile(data), "precious") << c.what;
        else
            EXPECT_FALSE(std::filesystem::exists(data)) << c.what;
        // In the other cases the page is a folder and has no text to compare.
        if (!c.folder) {
            EXPECT_EQ(readFile(page), "old page") << c.what;
        }
        // Nothing of the export stays beside them.
        int files = 0;
        // The comparison gives 1 for a name that starts with .kel and 0 for any other, so the sum
        // is the number of such files.
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files += entry.path().filename().string().rfind(".kel", 0) == 0;
        EXPECT_EQ(files, 0) << c.what;
    }
}

// A symbolic link can make the page and its data file one file: the export
// is refused, and the file stays as it was.
TEST_F(SimileTest, PageAndDataFileThatAreOneFileAreRefused) {
    add(1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille", L"Bastille");
    // The link is tried in both directions, once as the page and once as the data file.
    const bool pageIsLink[] = {true, false};
    int n = 0;
    for (const bool link : pageIsLink) {
        const std::string dir = out + "/case" + std::to_string(++n);
        std::filesystem::create_directories(dir);
        const std::string page = dir + "/p.htm";
        const std::string data = dir + "/p.xml";
        // The real file is the one that the link will point to: p.xml when the page is the link,
        // p.htm otherwise.
        std::ofstream(link ? data : page) << "precious";
        // The target is a bare name, which the system resolves from the link's own folder, so both
        // names lead to the same file in dir.
        std::filesystem::create_symlink(link ? "p.xml" : "p.htm", link ? page : data);
        RecordingMessenger messenger(true);
        EXPECT_FALSE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)))
            << link;
        ASSERT_EQ(messenger.errors.size(), 1u) << link;
        // Whichever of the two is the link, the error names the data file.
        EXPECT_NE(messenger.errors[0].find("Cannot create file: " + data), std::string::npos)
            << messenger.errors[0];
        // Reading through the page's name follows the link, so this one check covers both names.
        EXPECT_EQ(readFile(page), "precious") << link;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files += entry.path().filename().string().rfind(".kel", 0) == 0;
        EXPECT_EQ(files, 0) << link;
    }
}

// What the export writes, byte for byte: hand-made databases whose files
// are kept under data/simile, and generated ones whose bytes are known by
// size and checksum.
class SimileBytesTest : public SimileTest {
protected:
    // Exports the view and compares the data file (and the page) with the
    // kept ones.
    void expectKept(const std::string& name, bool page = false) {
        RecordingMessenger messenger;
        // A fatal assertion in a helper ends only the helper, not the test that called it, so
        // tests call this as their last step.
        ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(out + "/" + name + ".htm",
                                                            cache(KelTimeUnit::YEAR)));
        EXPECT_TRUE(messenger.errors.empty());
        for (const char* ext : {".xml", ".htm"}) {
            // The page is compared only on request. Wrapping one side in std::string makes this a
            // comparison of text and not of two pointers.
            if (ext == std::string(".htm") && !page) continue;
            const std::string kept = std::string(KEL_TEST_DATA) + "/simile/" + name + ext;
            const std::string made = out + "/" + name + ext;
            ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
            // The texts are compared inside EXPECT_TRUE so that a difference prints the two paths
            // instead of both files in full.
            EXPECT_TRUE(readFile(made) == readFile(kept)) << made << " differs from " << kept;
        }
    }
    // One event a year from 1801 on per name and note.
    void addTexts(const std::vector<std::pair<std::wstring, std::wstring>>& texts) {
        std::uint32_t id = 1;
        for (const auto& [name, note] : texts) {
            // Id 1 falls on 1 January 1801, id 2 on the same day of 1802, and so on. add() has
            // already stored a comment made from the name, which the note replaces here.
            add(id, at(1800 + static_cast<int>(id), 0, 8), name, L"en")->setComment(fr, note);
            ++id;
        }
    }
    KelObject* person(std::uint32_t id, const EventTime& when, const std::wstring& name,
                      const std::wstring& note) {
        // The object is created on the heap and handed to the database by pointer, unlike add(),
        // which passes a local event. Its identity includes the kind PERSON as well as the number,
        // and it gets a French name only.
        auto* p = new KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::PERSON)));
        p->setWhen(when);
        p->setName(fr, name);
        p->setComment(fr, note);
        db(dbid).addObject(p);
        return p;
    }
    static KelTime at(int year, std::uint32_t seconds, int type, const char* calendar = nullptr,
                      KelTimeModifier modifier = KelTimeModifier::NONE) {
        // The seconds count from the start of the year, so a day is given by its index from 0: 226
        // * 86400 in 1769 is the 227th day, 15 August. Without a calendar name the calendar
        // pointer is null.
        return KelTime(year, seconds, static_cast<KelDateType>(type), modifier,
                       calendar ? KelCalendar::get(calendar) : nullptr);
    }
    static EventTime range(const KelTime& a, const KelTime& b) {
        return EventTime(KelTimeInterval(a, b));
    }
};

// 64-bit FNV-1a.
std::string checksum(const std::string& bytes) {
    // This is the offset basis of the algorithm, so it is also the result for an empty text. The
    // multiplication below wraps modulo 2 to the 64th, which unsigned arithmetic guarantees.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // Where char is signed, a byte above 127 would be widened with its sign and change the
        // upper bits of the hash; the cast keeps it between 0 and 255. UTF-8 text contains many
        // such bytes.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // The longest result has 20 digits, a colon, 16 hexadecimal digits and the final null, 38
    // characters in all.
    char text[40];
    // The size comes first, so a mismatch shows at once whether the length changed or only the
    // content.
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(),
                  static_cast<unsigned long long>(h));
    return text;
}

TEST_F(SimileBytesTest, DatesOfEveryCalendarAndPrecision) {
    // The null entry selects the default calendar, which the titles below call gregorian.
    const char* calendars[] = {nullptr, "julian", "french", "indian"};
    std::uint32_t id = 1;
    for (const char* calendar : calendars) {
        const std::wstring c = calendar ? QyXml::utf8ToWide(calendar) : L"gregorian";
        add(id++, at(1789, 195 * 86400, 8, calendar), c + L" jour", L"day");
        // 3600 * 21 + 1830 seconds after midnight is 21:30:30 on the same day as the event before.
        add(id++, at(1789, 195 * 86400 + 3600 * 21 + 1830, 23, calendar), c + L" heure", L"time");
        add(id++, at(12, 40 * 86400, 5, calendar), c + L" mois", L"month");
        add(id++, at(1850, 0, 4, calendar), c + L" ann\u00e9e", L"year");
        add(id++, range(at(1914, 200 * 86400, 8, calendar), at(1918, 314 * 86400, 8, calendar)),
            c + L" guerre", L"range");
    }
    add(id++, at(-490, 254 * 86400, 8), L"Marathon", L"BC day");
    // The years -1, 0 and 99 all lie below 100, where dates are written in the expanded form.
    add(id++, at(-1, 0, 4), L"An -1", L"BC year");
    add(id++, at(0, 0, 4), L"An 0", L"year 0");
    add(id++, at(99, 364 * 86400, 8), L"An 99", L"year 99");
    add(id++, at(-5, 0, 13), L"Ve si\u00e8cle", L"BC century");
    add(id++, at(1781, 0, 11), L"D\u00e9cennie", L"decade");
    add(id++, at(1001, 0, 14), L"Mill\u00e9naire", L"millennium");
    add(id++, at(1751, 0, 20), L"Demi-si\u00e8cle", L"fifty");
    add(id++, range(at(-44, 73 * 86400, 8), at(14, 230 * 86400, 8)), L"Rome", L"BC to AD");
    add(id++, at(1900, 0, 4, nullptr, KelTimeModifier::ABOUT), L"Vers 1900", L"about");
    add(id++, at(1900, 0, 4, nullptr, KelTimeModifier::BEFORE), L"Avant 1900", L"before");
    add(id++, at(1900, 0, 4, nullptr, KelTimeModifier::AFTER), L"Apr\u00e8s 1900", L"after");
    // Only the start carries a modifier here; the end is a plain year.
    add(id++, range(at(1900, 0, 4, nullptr, KelTimeModifier::FROM), at(1910, 0, 4)), L"De 1900",
        L"from");
    add(id++, EventTime(), L"Sans date", L"undated");
    // The number 1 is also the id of the first event. The two stay apart because a person's
    // identity includes its kind.
    person(1, range(at(1769, 226 * 86400, 8), at(1821, 124 * 86400, 8)),
           L"Napol\u00e9on /Bonaparte/", L"Empereur");
    // The page is compared as well, since its bands start at the earliest of these dates.
    expectKept("dates", true);
}

TEST_F(SimileBytesTest, TextsOfEveryKind) {
    // The notes range from empty and blank ones to line ends of all three styles. Others hold
    // control characters, the noncharacters U+FFFE and U+FFFF, which XML 1.0 does not allow, and a
    // character beyond U+FFFF. The ten entries take the ids 1 to 10 and the years 1801 to 1810.
    const std::vector<std::pair<std::wstring, std::wstring>> texts = {
        {L"Sans note", L""},
        {L"Blancs", L"\n  "},
        {L"Blancs apr\u00e8s", L"  \n"},
        {L"Retour", L"a\r\nb\rc"},
        {L"Tabulation\tnom", L"\tindent\u00e9\t"},
        {L"Contr\u00f4le \x01", L"bip \x07 fin \x1f"},
        {L"Non-caract\u00e8re \xfffe", L"\xffff"},
        {L"\u6771\u4eac \U0001F600", L"\u00df \u00e9 \u20ac \U0001F600"},
        {L"Ligne\nsuivante", L"premi\u00e8re\ndeuxi\u00e8me\n"},
        {L"Fin ]]>", L"-- ]]> --"},
    };
    addTexts(texts);
    // No comment in any language.
    KelEvent* bare = add(100, at(1900, 0, 8), L"Sans commentaire", L"en");
    // add() has stored a French comment, so the whole set is replaced. An event without any
    // comment is a different case from the empty note in the list above.
    bare->getComments() = KelMLString();
    expectKept("texts");
}

TEST_F(SimileBytesTest, TextsWithMarkup) {
    // The entries mix real tags, bare signs, entities that are already written out, and the
    // openings of a comment and a CDATA section. A kept file fixes how each is written.
    const std::vector<std::pair<std::wstring, std::wstring>> texts = {
        {L"\"Q\" & <t>", L"-- ]]> </event>"},
        {L"<b>gras</b>", L"<img src=x onerror=alert(1)>"},
        {L"Tom & Jerry", L"a &amp; b &lt; c &#60; d"},
        {L"<script>x()</script>", L"<a href=\"javascript:x()\">lien</a> 'cit\u00e9'"},
        {L"1 < 2 > 0", L"<!-- note --> <![CDATA[x]]>"},
    };
    addTexts(texts);
    expectKept("markup");
}

// A seeded database of every kind of date and text, as many as a generated
// file holds; its bytes were recorded once.
TEST_F(SimileBytesTest, GeneratedDatabases) {
    const char* calendars[] = {nullptr, "julian", "french", "indian"};
    const int types[] = {4, 5, 8, 11, 13, 14, 20, 21, 22, 23};
    const KelTimeModifier modifiers[] = {KelTimeModifier::NONE,   KelTimeModifier::ABOUT,
                                         KelTimeModifier::BEFORE, KelTimeModifier::AFTER,
                                         KelTimeModifier::BEGIN,  KelTimeModifier::END};
    const wchar_t* words[] = {L"Jean",         L"Fran\u00e7ois", L"\u00c9lise", L"M\u00fcller",
                              L"\u6771\u4eac", L"Marie-Anne",    L"d'Arc",      L"\u00df",
                              L"Z\u00fcrich",  L"O'Brien"};
    const wchar_t* notes[] = {L"",
                              L"N\u00e9 \u00e0 Paris.",
                              L"Ligne\nautre ligne",
                              L"\n  ",
                              L"  \n",
                              L"a\tb",
                              L"\r\n",
                              L"fin \u20ac",
                              L"\U0001F600 ok"};
    // The fixed seed gives the same database on every run, which the checksums below depend on.
    std::uint64_t state = 20261217;
    auto next = [&state](std::uint64_t n) {
        // A linear congruential step that wraps at 64 bits. Its low bits repeat after short
        // periods, so the result is taken from the upper 31. Each call advances the state, so
        // adding, removing or moving a call changes the values after it and with them the recorded
        // checksums.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    for (std::uint32_t id = 1; id <= 4000; ++id) {
        const char* calendar = calendars[next(4)];
        const int type = types[next(10)];
        // The years run from -3000 to 1999. For a type that counts centuries, the lowest of them
        // lie hundreds of thousands of years back.
        const int year = static_cast<int>(next(5000)) - 3000;
        // The day index stays below 360, so the time falls inside the year in calendars of 365
        // days.
        const auto seconds = static_cast<std::uint32_t>(next(360) * 86400 + next(86400));
        const KelTime start = at(year, seconds, type, calendar, modifiers[next(6)]);
        EventTime when = EventTime(start);
        // About one event in three becomes a range. It ends 0 to 79 years later at the same point
        // of the year, and its end has no modifier.
        if (next(3) == 0)
            when = range(start, at(year + static_cast<int>(next(80)), seconds, type, calendar));
        // About one in twenty loses its date and is left out of the data file. The date is drawn
        // first in any case, so the sequence of draws goes on unchanged.
        if (next(20) == 0) when = EventTime();
        std::wstring name =
            std::wstring(words[next(10)]) + L" " + words[next(10)] + L" " + std::to_wstring(id);
        const std::wstring note = notes[next(9)];
        // About a quarter of the entries are persons, the rest events; the id in the name tells
        // them apart in the output.
        if (next(4) == 0)
            person(id, when, name, note);
        else
            add(id, when, name, L"en")->setComment(fr, note);
    }
    const std::string page = out + "/generated.htm";
    RecordingMessenger messenger;
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache(KelTimeUnit::YEAR)));
    // Leaving events out is reported as a warning and not as an error, and the export still
    // succeeds.
    EXPECT_TRUE(messenger.errors.empty());
    // Centuries and millennia far before the browser's first date are left out.
    EXPECT_EQ(messenger.warnings,
              std::vector<std::string>{"24 events lie beyond the dates a web browser can show and "
                                       "are left out of " +
                                       out + "/generated.xml"});
    // The first number is the size in bytes, the second the hash. Both change with the generator
    // above as well as with the format of the data file.
    EXPECT_EQ(checksum(readFile(out + "/generated.xml")), "432204:2b5cedd59d21a6ea");
    // The page contains the data file's name and the default script address, so a change to either
    // changes this value too.
    EXPECT_EQ(checksum(readFile(page)), "1988:a14a5ea642ce91f3");
}

// Marks that start no markup before one that does, in either order, and a
// mark as the last character: each is found and left or replaced alone.
TEST_F(SimileBytesTest, MarkupAfterPlainMarks) {
    // The first name has a bare sign before an entity and a mark at the very end; the second has a
    // bare ampersand before a tag. The second note is nothing but a mark.
    addTexts({{L"1 < 2 &amp; fin &", L"a < b &c <"}, {L"x & y <i>", L"&"}});
    RecordingMessenger messenger;
    ASSERT_TRUE(
        KelHtmlMapper::shared().doMappingSimile(out + "/marks.htm", cache(KelTimeUnit::YEAR)));
    const std::string xml = readFile(out + "/marks.xml");
    // The ampersand of "&amp;" could start a character reference, so it is replaced by "&#38;",
    // and escaping for XML turns that into "&amp;#38;". The same happens to "&c". The sign in "1 <
    // 2" is followed by a blank and starts no tag, so it is only escaped as "&lt;", and so is the
    // one that ends the note.
    EXPECT_NE(xml.find("title=\"1 &lt; 2 &amp;#38;amp; fin &amp;\">a &lt; b &amp;#38;c &lt;<"),
              std::string::npos)
        << xml;
    // The "<" of "<i>" starts a tag and becomes "&#60;", written as "&amp;#60;" in the XML, while
    // the ampersand before a blank is only escaped. The ">" stays as it is.
    EXPECT_NE(xml.find("title=\"x &amp; y &amp;#60;i>\">&amp;</event>"), std::string::npos) << xml;
}

}  // namespace
