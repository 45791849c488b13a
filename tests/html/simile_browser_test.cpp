// The SIMILE page in a real browser: headless Chromium loads it over a
// stand-in for the widget's script that defines the widget's API and writes
// every call into the page, which the browser then prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "html/htmlfix.h"
#include "kel/html/htmlmap.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/guictx.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"

extern char** environ;

namespace {

std::string chromiumBinary() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return std::string();
}

// Runs the program with the arguments, its output into the file; false when
// it could not start or did not end within the time.
bool run(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SimileBrowserTest : public HtmlTest {
protected:
    void SetUp() override {
        HtmlTest::SetUp();
        KelOVCacheRepository::instance()->clear(true);
        KelGuiContext::instance()->getWorkspace() = KelWorkspace();
    }
    void TearDown() override {
        KelHtmlMapper::setSimileScriptUrl("");
        KelOVCacheRepository::instance()->clear(true);
        KelGuiContext::instance()->getWorkspace() = KelWorkspace();
        HtmlTest::TearDown();
    }
};

TEST_F(SimileBrowserTest, ThePageSetsUpTheWidgetAndLoadsItsData) {
    const std::string chromium = chromiumBinary();
    if (chromium.empty()) GTEST_SKIP() << "no chromium binary";
    const std::uint32_t dbid = group().createDatabase("S");
    KelEvent event(1, dbid);
    event.setWhen(EventTime("[14/07/1789;04/08/1789]"));
    event.setName(getLanguageId("fr"), L"Bastille");
    db(dbid).addEvent(event);
    KelOVCache& cache = KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    cache.remap(group());
    cache.setTimeUnit(KelTimeUnit::YEAR);

    const std::string out = home.file("out");
    std::filesystem::create_directories(out);
    KelHtmlMapper::setSimileScriptUrl("file://" + std::string(KEL_TEST_DATA) + "/timeline-api.js");
    const std::string page = out + "/project.htm";
    RecordingMessenger messenger;
    ASSERT_TRUE(KelHtmlMapper::shared().doMappingSimile(page, cache));

    const std::string dom = out + "/dom.txt";
    ASSERT_TRUE(run({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--user-data-dir=" + home.file("chromium"), "--virtual-time-budget=5000",
                     "--dump-dom", "file://" + page},
                    dom))
        << "chromium did not run";
    const std::string text = readFile(dom);
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    for (const char* call : {"DefaultEventSource", "createBandInfo DECADE ", "createBandInfo YEAR ",
                             "create my-timeline 2 syncWith=0 highlight=true",
                             "loadXML project.xml", "eventSource.loadXML project.xml"})
        EXPECT_NE(text.find(call), std::string::npos) << call << "\n" << text;
}

}  // namespace
