// The SIMILE page in a real browser: headless Chromium loads it over a
// stand-in for the widget's script that defines the widget's API and writes
// every call into the page, which the browser then prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "html/chromium.h"
#include "html/htmlfix.h"
#include "kel/html/htmlmap.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/guictx.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"

namespace {

// Exports one dated event as a page, has headless Chromium load it and looks in the printed DOM
// for the calls that the widget's script received. The script address is a static setting of
// KelHtmlMapper, so the test sets it before the export, and TearDown() clears it even when a fatal
// assertion ends the test early. Page and script are both loaded through file addresses, so no web
// server takes part.
class SimileBrowserTest : public HtmlTest {
protected:
    void TearDown() override { KelHtmlMapper::setSimileScriptUrl(""); }
};

TEST_F(SimileBrowserTest, ThePageSetsUpTheWidgetAndLoadsItsData) {
    const std::string chromium = chromiumBinary();
    ASSERT_FALSE(chromium.empty()) << "no chromium binary (Debian's package chromium)";
    const std::uint32_t dbid = group().createDatabase("S");
    KelEvent event(1, dbid);
    event.setWhen(EventTime("[14/07/1789;04/08/1789]"));
    event.setName(getLanguageId("fr"), L"Bastille");
    db(dbid).addEvent(event);
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    cache.remap(group());
    // The unit decides the two bands of the page: YEAR gives a DECADE band and a YEAR band, the
    // two createBandInfo calls expected below.
    cache.setTimeUnit(KelTimeUnit::YEAR);

    const std::string out = home.file("out");
    std::filesystem::create_directories(out);
    KelHtmlMapper::setSimileScriptUrl("file://" + std::string(KEL_TEST_DATA) + "/timeline-api.js");
    const std::string page = out + "/project.htm";
    RecordingMessenger messenger;
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache));

    const std::string dom = out + "/dom.txt";
    std::vector<std::string> args = chromiumArgs(chromium, home.file("chromium"));
    // The page loads its data after its script has run; the budget of 5000 ms of virtual time lets
    // that finish before the DOM is printed.
    args.insert(args.end(), {"--virtual-time-budget=5000", "--dump-dom", "file://" + page});
    ASSERT_TRUE(runProgram(args, dom)) << "chromium did not run";
    const std::string text = readFile(dom);
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    for (const char* call :
         {"DefaultEventSource", "ClassicTheme.create", "createBandInfo DECADE ",
          "createBandInfo YEAR ", "create my-timeline 2 syncWith=0 highlight=true",
          "loadXML project.xml", "eventSource.loadXML project.xml"})
        EXPECT_NE(text.find(call), std::string::npos) << call << "\n" << text;
}

}  // namespace
