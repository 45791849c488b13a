// Reads arbitrary bytes as the URL the HTML view is about to navigate to,
// as a navigation argument and as a model text written into a page.
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "kel/html/htmlesc.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/html/htmlnav.h"
#include "kel/model/kident.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();
    const std::string text(reinterpret_cast<const char*>(data), size);

    KelHtmlMapper mapper;
    KelUIdent identity;
    mapper.parsePageName(identity, text);
    if (identity != KelUIdent()) {
        // A parsed identity names a page that parses back to it.
        KelUIdent again;
        mapper.parsePageName(again, getObjectPageName(identity));
        if (again != identity) std::abort();
    }

    const std::string url = KelHtmlNavigation::buildUrl("q=$1&r=$2$12", {text, "x"});
    // The argument cannot add query syntax to the URL.
    if (url.find_first_of("&#?", url.find('&') + 1) != std::string::npos) std::abort();
    const std::string escaped = htmlEscape(std::string_view(text), true);
    if (escaped.find_first_of("<>\"") != std::string::npos) std::abort();
    jsStringEscape(text);
    isLinkableUrl(text);

    KelHtmlLinkList links;
    links.emplace_back(text.substr(0, size / 2), "ev_db1id1.htm");
    links.emplace_back("ev", "ev_db1id2.htm");
    links.insertLinks(htmlEscape(std::string_view(text.substr(size / 2))), {});
    return 0;
}
