// Any bytes as a workspace file (or a database file holding a workspace):
// what is read is then written back into a document, dumped, and its filters
// are asked about an event.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "kel/app/services.h"
#include "kel/html/htmlnav.h"
#include "kel/io/wsfile.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/workspace.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    installKelServices();
    QyXml::initialize();
    static KelHtmlNavigation external, internal;
    KelApplication::instance()->setNavigation(1, &external);
    KelApplication::instance()->setNavigation(2, &internal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzWriteFile(data, size, ".zrw");
    KelWorkspace workspace(path);
    workspace.load(false);
    // A second reading into the same workspace, as a reopened file is read.
    workspace.load(false);

    KelEvent event(1, 1);
    event.setName(0, L"Guerre");
    for (auto& [name, filter] : workspace.getFilters())
        if (filter) {
            filter->accept(&event, false);
            filter->accept(&event, true);
        }

    using namespace xercesc;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
        impl->createDocument(nullptr, u"database", nullptr), [](DOMDocument* d) { d->release(); });
    KelWriteWorkspaceTree(workspace, true, doc->getDocumentElement(), doc.get());
    std::ostringstream text;
    QyOstream out;
    out.bind(&text);
    out.enable();
    out << workspace;
    return 0;
}
