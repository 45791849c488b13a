// A page that runs scripts (a SIMILE project) opens in the desktop's browser
// alone: the program's HTML view, which runs no scripts, never shows it.
#include <gtest/gtest.h>

#include "kel/html/htmlnav.h"
#include "kel/model/viewtype.h"
#include "kel3/views/viewframe.h"
#include "noxcore/noxpath.h"
#include "startedapp.h"

namespace {

class RecordingBrowser : public KelHtmlNavigation {
public:
    using KelHtmlNavigation::navigate;
    bool navigate(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

}  // namespace

TEST_F(StartedAppTest, APageOfScriptsNeverOpensTheHtmlView) {
    KelApplication* model = KelApplication::instance(0);
    RecordingBrowser browser;
    AbstractKelHtmlNavigation* desktop = model->setNavigation(1, &browser);
    struct Case {
        const char* name;
        const char* page;
        bool scripts;
    };
    const Case cases[] = {
        {"project.htm", "<html><head><SCRIPT src=\"timeline-api.js\"></SCRIPT></head></html>",
         true},
        // A "#" or "?" in a file name is part of it.
        {"project #1.htm", "<html><head><script\ttype=\"text/javascript\">", true},
        {"project?.htm", "<html><head><script/></head></html>", true},
        // The HTML view shows these, and stays up for the cases after them.
        {"plain.htm", "<html><body><p>Plain</p></body></html>", false},
        // A note that mentions a script is escaped text on the page.
        {"ev_db1id1.htm",
         "<html><body><p class=\"std\">&lt;script&gt;alert(1)&lt;/script&gt;</p></body></html>",
         false},
        {"words.htm", "<html><body><scripture>Psalms</scripture></body></html>", false},
        {"comment.htm", "<html><!-- <script src=\"old.js\"> --><body>x</body></html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser.urls.clear();
        const std::string url = toFileUrl(dir.write(c.name, c.page), '/');
        EXPECT_TRUE(model->getNavigation(2)->navigate(url));
        KelViewFrame* view = app->getFrame(KelViewType::HTML, 0);
        if (c.scripts) {
            EXPECT_EQ(browser.urls, std::vector<std::string>{url});
            EXPECT_TRUE(!view || !view->isVisible()) << "the HTML view was shown";
        } else {
            EXPECT_EQ(browser.urls, std::vector<std::string>{});
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(view->isVisible());
        }
    }
    model->setNavigation(1, desktop);
    EXPECT_EQ(messenger.errors, std::vector<std::string>{});
}
