// The SIMILE page under the real widget: Debian's copy of the SIMILE
// timeline (libjs-simile-timeline, over libjs-jquery), served from the
// loopback address as the widget's documentation says for a copy on one's
// own server, and headless Chromium that prints what the widget drew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/chromium.h"
#include "html/htmlfix.h"
#include "kel/html/htmlesc.h"
#include "kel/html/htmlmap.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kevent.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "qycore/qyxml.h"
#include "support/httpserver.h"

namespace {

const char* const kWidget = "/usr/share/javascript/timeline_js";
const char* const kAjax = "/usr/share/javascript/timeline_ajax";
const char* const kJquery = "/usr/share/javascript/jquery/jquery.js";

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string typeOf(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".xml") return "text/xml";
    return "application/octet-stream";
}

// Every file of the folder under the address prefix.
void serveFolder(LoopbackHttpServer& server, const std::string& prefix, const char* folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        LoopbackHttpServer::Reply reply;
        reply.body = contents(entry.path());
        reply.type = typeOf(entry.path());
        server.set(prefix + relative, reply);
    }
}

// The texts of the event labels the widget put into its upper band.
std::multiset<std::string> upperBandLabels(const std::string& dom) {
    std::multiset<std::string> labels;
    for (std::size_t at = dom.find("<div "); at != std::string::npos;
         at = dom.find("<div ", at + 1)) {
        const std::size_t end = dom.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = dom.substr(at, end - at);
        if (tag.find("class=\"timeline-event-label\"") == std::string::npos ||
            tag.find("id=\"label-tl-0-0-") == std::string::npos)
            continue;
        labels.insert(dom.substr(end + 1, dom.find('<', end) - end - 1));
    }
    return labels;
}

class SimileWidgetTest : public HtmlTest {
protected:
    void SetUp() override {
        HtmlTest::SetUp();
        chromium = chromiumBinary();
        // The test command installs them: a missing one is a fault of the set-up.
        ASSERT_FALSE(chromium.empty()) << "no chromium binary (Debian's package chromium)";
        ASSERT_TRUE(std::filesystem::exists(std::string(kWidget) + "/timeline-api.js") &&
                    std::filesystem::exists(kJquery))
            << "no libjs-simile-timeline or libjs-jquery";
    }
    void TearDown() override { KelHtmlMapper::setSimileScriptUrl(""); }
    void add(std::uint32_t dbid, std::uint32_t id, const EventTime& when,
             const std::wstring& title) {
        KelEvent event(id, dbid);
        event.setWhen(when);
        event.setName(getLanguageId("fr"), title);
        db(dbid).addEvent(event);
    }
    // The view of every database at the unit.
    KelOVCache& view(KelTimeUnit unit) {
        KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
        cache.remap(group());
        cache.setTimeUnit(unit);
        return cache;
    }
    static KelTime parsed(const char* text, const char* format) {
        KelTime t(text, format, KelTimeModifier::NONE, nullptr);
        EXPECT_TRUE(t.isDefined()) << text;
        return t;
    }

    // Exports the cache, serves the project with Debian's widget and prints
    // what headless Chromium made of it; the script runs after the widget's
    // API script.
    void draw(KelOVCache& cache, const std::string& script, std::string& drawn, std::string& said,
              const std::string& project = "project") {
        LoopbackHttpServer server;
        ASSERT_NE(server.port(), 0);
        // The page keeps the widget's address form, on the server of the setting.
        KelHtmlMapper::setSimileScriptUrl(server.url() + "/timeline/api/timeline-api.js");
        const std::string out = home.file("out");
        std::filesystem::create_directories(out);
        RecordingMessenger messenger;
        ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(out + "/" + project + ".htm", cache));
        warnings = messenger.warnings;
        for (const std::string& name : {project + ".htm", project + ".xml"}) {
            LoopbackHttpServer::Reply reply;
            reply.body = contents(out + "/" + name);
            reply.type = typeOf(name);
            server.set("/" + percentEncode(name), reply);
        }
        serveFolder(server, "/timeline_js/", kWidget);
        serveFolder(server, "/timeline_ajax/", kAjax);
        // The API script the page names: the widget's own, after the settings
        // its documentation gives for a copy on one's own server. Debian's copy
        // leaves jQuery out of the widget's bundle, so it comes first.
        LoopbackHttpServer::Reply api;
        api.type = "text/javascript";
        api.body = contents(kJquery) + "\nvar Timeline_ajax_url = \"" + server.url() +
                   "/timeline_ajax/simile-ajax-api.js\";\nvar Timeline_urlPrefix = \"" +
                   server.url() + "/timeline_js/\";\nvar Timeline_parameters = \"bundle=true\";\n" +
                   contents(std::string(kWidget) + "/timeline-api.js") + "\n" + script;
        server.set("/timeline/api/timeline-api.js", api);

        std::vector<std::string> args = chromiumArgs(chromium, home.file("chromium"));
        args.insert(
            args.end(),
            {"--virtual-time-budget=10000", "--window-size=1200,400", "--enable-logging=stderr",
             "--v=0", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--dump-dom",
             server.url() + "/" + percentEncode(project + ".htm")});
        const std::string dom = out + "/dom.txt";
        const std::string log = out + "/chromium.log";
        ASSERT_TRUE(runProgram(args, dom, log)) << "chromium did not run\n" << contents(log);
        drawn = contents(dom);
        said = contents(log);
        for (const LoopbackHttpServer::Request& r : server.requests())
            asked.insert(r.path.substr(0, r.path.find('?')));
    }

    std::string chromium;
    std::set<std::string> asked;
    std::vector<std::string> warnings;
};

TEST_F(SimileWidgetTest, TheWidgetDrawsTheLabelOfEveryExportedEvent) {
    const std::uint32_t dbid = group().createDatabase("S");
    add(dbid, 1, parsed("-490/09/12", "ADYYYY/MM/DD"), L"Marathon");
    add(dbid, 2, parsed("43/06/01", "ADYYYY/MM/DD"), L"Londinium");
    add(dbid, 3,
        EventTime(KelTimeInterval(parsed("1789/07/14", "ADYYYY/MM/DD"),
                                  parsed("1789/08/04", "ADYYYY/MM/DD"))),
        L"R\u00e9volution");
    add(dbid, 4, parsed("1793/01/21", "ADYYYY/MM/DD"), L"Ex\u00e9cution");
    add(dbid, 5, parsed("1804/12/02 14:30", "ADYYYY/MM/DD HH24:MI"), L"Sacre");
    // Millennia in the upper band: all of it within the window.
    KelOVCache& cache = view(KelTimeUnit::CENTURY);

    std::string drawn, said;
    draw(cache, "", drawn, said);
    if (HasFatalFailure()) return;
    EXPECT_NE(contents(home.file("out/project.htm")).find("Timeline.DateTime.MILLENNIUM"),
              std::string::npos);
    EXPECT_EQ(said.find("Uncaught"), std::string::npos) << said;
    for (const char* path : {"/timeline/api/timeline-api.js", "/timeline_ajax/simile-ajax-api.js",
                             "/timeline_ajax/simile-ajax-bundle.js",
                             "/timeline_js/timeline-bundle.js", "/project.xml"})
        EXPECT_EQ(asked.count(path), 1u) << path;

    // BC and AD, before the year 100, a range, a single day, a time of day.
    const std::multiset<std::string> labels = upperBandLabels(drawn);
    EXPECT_EQ(labels, (std::multiset<std::string>{"Marathon", "Londinium", "R\u00e9volution",
                                                  "Ex\u00e9cution", "Sacre"}))
        << drawn;
}

// The page names its data file by a relative address: a file name that
// holds what an address reads otherwise ("#", "?", "%", "\\") still loads.
TEST_F(SimileWidgetTest, TheDataFileOfAnyPageNameIsLoaded) {
    const std::uint32_t dbid = group().createDatabase("S");
    add(dbid, 1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille");
    KelOVCache& cache = view(KelTimeUnit::YEAR);
    const std::string project = "Projet #2, 100% a\\b?c \u00e9t\u00e9";
    std::string drawn, said;
    draw(cache, "", drawn, said, project);
    if (HasFatalFailure()) return;
    EXPECT_EQ(asked.count("/" + percentEncode(project + ".xml")), 1u)
        << ::testing::PrintToString(asked);
    EXPECT_EQ(upperBandLabels(drawn), std::multiset<std::string>{"Bastille"}) << said;
}

// A browser's dates end some 271,800 years either side of 1970; one event
// beyond them must not blank the whole timeline.
TEST_F(SimileWidgetTest, EventsBeyondTheBrowsersDatesAreLeftOutAndTold) {
    const std::uint32_t dbid = group().createDatabase("S");
    add(dbid, 1, parsed("1789/07/14", "ADYYYY/MM/DD"), L"Bastille");
    const int years[] = {-300000, 300000};
    std::uint32_t id = 1;
    for (const int year : years)
        add(dbid, ++id, KelTime(year, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, nullptr),
            L"Loin");
    add(dbid, ++id, parsed("-490/09/12", "ADYYYY/MM/DD"), L"Marathon");
    KelOVCache& cache = view(KelTimeUnit::CENTURY);
    std::string drawn, said;
    draw(cache, "", drawn, said);
    if (HasFatalFailure()) return;
    EXPECT_EQ(upperBandLabels(drawn), (std::multiset<std::string>{"Bastille", "Marathon"})) << said;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("2 events lie beyond", 0), 0u) << warnings[0];
}

// Headless Chromium's dump writes a text with its markup characters escaped.
std::string dumped(const std::wstring& text) {
    std::string out;
    for (const char c : QyXml::wideToUtf8(text)) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The widget puts an event's title into its band as HTML and into the
// heading of the bubble that a click opens as text, and its description
// into the bubble as HTML: markup in the database's texts must show as its
// characters and run nothing, and every title reads as written in the band
// and in the bubble's heading.
TEST_F(SimileWidgetTest, MarkupInANameOrANoteShowsAsTextAndRunsNothing) {
    const std::uint32_t dbid = group().createDatabase("S");
    struct Event {
        std::wstring name, note;
    };
    const Event events[] = {
        {L"Balise <img src=y onerror=zorakRan=2> & <b>gras",
         L"<img src=x onerror=zorakRan=1> & <b>gras</b> <script>zorakRan=3</script> "
         L"&lt;img src=z onerror=zorakRan=4&gt;"},
        {L"Tom & Jerry, 1 < 2 > 0, a <3 b, x &= y;", L"Tom & Jerry, 1 < 2 > 0 ]]> &"},
        {L"AT&T founded", L""},
        {L"Birth of <unknown>", L"<unknown>"},
        {L"<script>zorakRan=5 &amp; &#60;i> AT&#38;T &#x3C;b", L"<svg onload=zorakRan=6></svg>"},
    };
    std::uint32_t id = 0;
    for (const Event& e : events) {
        add(dbid, ++id, parsed("1789/07/14", "ADYYYY/MM/DD"), e.name);
        db(dbid).getEvent(id).setComment(getLanguageId("fr"), e.note);
    }
    KelOVCache& cache = view(KelTimeUnit::YEAR);

    // As a click does: a press on each event's label opens its bubble; then
    // what the label, the bubble's heading and its body hold, and whether a
    // handler ran.
    const std::string script = R"(
window.addEventListener("load", function () {
    var lines = [];
    function report() {
        lines.push("ran=" + (typeof zorakRan === "undefined" ? "nothing" : zorakRan));
        var out = document.createElement("pre");
        out.id = "zorak-report";
        out.textContent = lines.join("\n") + "\n";
        document.body.appendChild(out);
    }
    var tries = 0;
    function labels() {
        var found = [];
        var all = document.querySelectorAll("div.timeline-event-label");
        for (var i = 0; i < all.length; ++i)
            if (all[i].id.indexOf("label-tl-0-0-") === 0) found.push(all[i]);
        return found;
    }
    function press(list, at) {
        if (at === list.length) { report(); return; }
        var label = list[at];
        var box = label.getBoundingClientRect();
        label.dispatchEvent(new MouseEvent("mousedown", {bubbles: true, cancelable: true,
            clientX: box.left + 2, clientY: box.top + 2, button: 0}));
        setTimeout(function () {
            var title = document.querySelector(".timeline-event-bubble-title");
            var body = document.querySelector(".timeline-event-bubble-body");
            lines.push("label=" + label.textContent + "|title=" +
                       (title ? title.textContent : "no bubble") + "|body=" +
                       (body ? body.textContent : "no bubble") + "|elements=" +
                       (label.getElementsByTagName("*").length +
                        (title ? title.getElementsByTagName("*").length : 0) +
                        (body ? body.getElementsByTagName("*").length : 0)));
            press(list, at + 1);
        }, 1000);
    }
    function start() {
        var list = labels();
        if (list.length < 5) {
            if (++tries < 80) setTimeout(start, 100); else report();
            return;
        }
        press(list, 0);
    }
    setTimeout(start, 100);
});
)";
    std::string drawn, said;
    draw(cache, script, drawn, said);
    if (HasFatalFailure()) return;
    EXPECT_EQ(said.find("Uncaught"), std::string::npos) << said;
    const std::size_t at = drawn.find("<pre id=\"zorak-report\">");
    ASSERT_NE(at, std::string::npos) << drawn;
    const std::string report = drawn.substr(at, drawn.find("</pre>", at) - at);
    for (const Event& e : events) {
        const std::string label = "label=" + dumped(e.name) + "|";
        const std::size_t line = report.find(label);
        ASSERT_NE(line, std::string::npos) << label << "\n" << report;
        const std::string shown = report.substr(line, report.find('\n', line) - line);
        EXPECT_NE(shown.find("|title=" + dumped(e.name) + "|"), std::string::npos) << shown;
        EXPECT_NE(shown.find("|body=" + dumped(e.note) + "|"), std::string::npos) << shown;
        EXPECT_NE(shown.find("|elements=0"), std::string::npos) << shown;
    }
    EXPECT_NE(report.find("ran=nothing\n"), std::string::npos) << report;
    EXPECT_EQ(asked.count("/x"), 0u);
    EXPECT_EQ(asked.count("/y"), 0u);
    EXPECT_EQ(asked.count("/z"), 0u);
}

}  // namespace
