#include "kel/io/repository.h"

#include <exception>
#include <memory>
#include <mutex>

#include "kel/gis/gisxml.h"
#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedloss.h"
#include "kel/io/gedmap.h"
#include "kel/io/wsfile.h"
#include "kel/model/guictx.h"
#include "kel/model/inetsession.h"
#include "kel/model/kapp.h"
#include "kel/model/progresslistener.h"
#include "kel/model/propfile.h"
#include "kel/model/propmgr.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qyxml.h"

KelRepository* KelRepository::s_instance = nullptr;

KelRepository* KelRepository::instance() {
    if (!s_instance) s_instance = new KelRepository();
    return s_instance;
}

void KelRepository::deleteInstance() {
    delete s_instance;
    s_instance = nullptr;
}

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The scheme of a URL ("http", "file"), in lower case; empty for a path. Only
// a word of letters, digits, "+", "-" and "." before "://" at the start is one,
// so a local name holding "://" stays a path.
std::string schemeOf(const std::string& path) {
    const std::size_t mark = path.find("://");
    if (mark == std::string::npos || mark == 0) return std::string();
    for (std::size_t i = 0; i < mark; ++i) {
        const char c = path[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return std::string();
    }
    return lowerCase(path.substr(0, mark));
}

// "ged" in any case after the last "." of the last component; a URL's query
// and fragment are not part of its name.
bool isGedcomName(std::string name, bool url) {
    if (url) name = name.substr(0, name.find_first_of("?#"));
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && lowerCase(name.substr(dot + 1)) == "ged";
}

bool keepSurnameSlashes() {
    KelWorkspace& workspace = KelGuiContext::instance()->getWorkspace();
    return workspace.getViews()[KelViewType::MAIN][0]
        .getProperty("gedcom.snames", QyValue(true))
        .toBool();
}

// The database XML file with its embedded shapes, definitions and workspace
// in one pass. changed: what was read differs from the file, so the database
// is one to save.
bool readXml(KelDatabaseInstance& database, const std::string& path,
             AbstractKelProgressListener* listener, bool& changed) {
    std::unique_ptr<KelPropertyManager> own;
    // The shapes go into an instance of their own, taken over only when the
    // whole file was read: a failed reading empties the database while the
    // reader may still point into what it built.
    std::unique_ptr<GISDbInstance> fresh;
    std::unique_ptr<GISReadHandler10> shapes;
    std::unique_ptr<KelPropertyManagerHandler> definitionReader;
    std::unique_ptr<KelWorkspaceHandler> workspaceReader;
    KelWorkspace& workspace = database.getWorkspace();
    KelDatabaseHandlerFactory factory(listener);
    // Made anew when the reading starts again from the file's start.
    auto readers = [&] {
        shapes.reset();
        definitionReader.reset();
        workspaceReader.reset();
        own = std::make_unique<KelPropertyManager>();
        fresh = std::make_unique<GISDbInstance>();
        fresh->setLastId(database.getGis().getLastId());
        shapes = std::make_unique<GISReadHandler10>(*fresh, nullptr);
        definitionReader = std::make_unique<KelPropertyManagerHandler>(own.get(), nullptr);
        workspace.clear();
        workspace.setPath(database.getPath());
        workspaceReader = std::make_unique<KelWorkspaceHandler>(&workspace, nullptr);
        factory.setDelegate(u"gis", shapes.get());
        factory.setDelegate(u"property-manager", definitionReader.get());
        factory.setDelegate(u"workspace", workspaceReader.get());
        return true;
    };
    readers();
    factory.setRestart(readers);
    if (!KelReadDatabaseContent(database, path, factory, listener)) {
        // The workspace may have been read before the failure.
        workspace.clear();
        return false;
    }
    database.getGis().setLastId(fresh->getLastId());
    database.getGis().takeContent(*fresh);
    KelPropertyManager& definitions = *own;
    database.clearModified();
    changed = factory.hasRenumbered();
    workspace.setModified(false);
    {
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        *QYIO::out() << "Load database properties:" << endl << definitions << endl;
    }
    KelPropertyManager* global = KelPropertyManager::instance();
    std::wstring report;
    if (global->compare(definitions, report)) {
        const std::wstring question =
            L"Loaded database \"" + QyXml::toWideString(database.getLabel()) +
            L"\" contains new event property definitions.\nDo you want to import them in "
            L"your workspace?\n\n" +
            report;
        // The window reads the shared definitions while it paints.
        kelOnWindowThread([&] {
            if (KelMessenger::instance()->askW(question)) global->merge(definitions);
        });
    }
    // Kept whatever the answer: the file's definitions are written back.
    if (!definitions.getPropertyTable().getMap().empty())
        database.setOwnDefinitions(std::move(own));
    return true;
}

// The export, once the user has agreed to what the file leaves out; it
// reports its own failure, and a file that was not written whole is not
// saved.
bool writeGedcom(KelDatabaseInstance& database, const std::string& target, bool& declined) {
    KelGedcomLoss loss;
    const bool written = exportGedcom(database, target, &loss);
    declined = loss.declined();
    return written;
}

}  // namespace

bool KelRepository::read(KelDatabaseInstance& database, AbstractKelProgressListener* listener) {
    QyTraceScope trace("KelRepository::read", __FILE__, __LINE__, QyLevel::APP0);
    database.clear();
    const std::string path = database.getPath();
    if (path.empty()) {
        KelMessenger::instance()->error("No database path defined. Cannot read it.");
        return false;
    }
    *QYIO::out() << "database path: " << kelShownUrl(path) << endl;
    bool read = false;
    bool changed = false;
    // A reader that throws must not leave a half-filled database behind:
    // saving it would replace the file with the part that was read.
    const auto keepNothing = [&database] {
        database.clear();
        database.clearModified();
        database.setNew(false);
        database.setUnloaded(true);
    };
    try {
        const std::string scheme = schemeOf(path);
        const bool remote = scheme == "http" || scheme == "https";
        std::string local = path;
        if (remote) {
            AbstractKelInternetSession* session = KelApplication::instance()->getInternetSession();
            local = session->downloadUrl(path);
            // The user's Cancel needs no report; a failure says why.
            if (local.empty() && !session->downloadCancelled()) {
                const std::string why = session->downloadFailure();
                KelMessenger::instance()->error("Cannot download " + kelShownUrl(path) +
                                                (why.empty() ? "." : ": " + why + "."));
            }
        } else if (scheme == "file") {
            local = fromFileUrl(path);
        } else if (!scheme.empty()) {
            // Nothing but the web is fetched for a database.
            KelMessenger::instance()->error("Cannot read " + path +
                                            ": only files and http or https URLs can be opened.");
            local.clear();
        }
        *QYIO::out() << "Local file name: " << local << endl;
        // What killed saves of this file left beside it goes now.
        if (!local.empty() && !remote) QySafeFile::removeLeftovers(local);
        if (!local.empty()) {
            const KelCurrentProgressListener current(listener);
            if (isGedcomName(remote ? path : local, remote)) {
                // The window's workspace is the window's to read.
                bool slashes = true;
                kelOnWindowThread([&] { slashes = keepSurnameSlashes(); });
                read = importGedcom(database, local, slashes);
            } else {
                read = readXml(database, local, listener, changed);
            }
        }
    } catch (const std::exception& e) {
        KelMessenger::instance()->error("Cannot read the database " + path + " (" + e.what() +
                                        ").");
        read = false;
    } catch (const QyThreadExit&) {
        // The thread ends here, and the part read so far goes too.
        keepNothing();
        throw;
    } catch (...) {
        qyRethrowThreadExit();
        KelMessenger::instance()->error("Cannot read the database " + path + ".");
        read = false;
    }
    if (!read) {
        keepNothing();
        return false;
    }
    database.clearModified();
    if (changed) database.setModified();
    database.setUnloaded(false);
    return true;
}

bool KelRepository::write(KelDatabaseInstance& database, const std::string& format,
                          const void* archive) {
    QyTraceScope trace("KelRepository::write", __FILE__, __LINE__, QyLevel::APP0);
    m_declined = false;
    if (database.getPath().empty()) {
        KelMessenger::instance()->error("Must select a path.");
        return false;
    }
    // A database opened by a file URL saves to its file; one read from the
    // web is saved only once a local file is chosen for it.
    const std::string scheme = schemeOf(database.getPath());
    std::string target = database.getPath();
    if (scheme == "file") {
        target = fromFileUrl(target);
    } else if (!scheme.empty()) {
        KelMessenger::instance()->error("Cannot save " + target +
                                        ": a database is saved to a local file only.");
        kelOnWindowThread([&] { database.setModified(); });
        return false;
    }
    // The window reads the database's properties and flags while it paints.
    kelOnWindowThread([&] {
        if (database.isModified()) database.stampModification();
    });
    const std::string own = format.empty() ? database.getFormat() : std::string();
    bool written = false;
    if (format == "ZRK" || (format.empty() && own.rfind("ZRK", 0) == 0)) {
        written = KelWriteDatabaseDocument(database, archive, target);
    } else if (format == "GEDCOM" || (format.empty() && own.rfind("GEDCOM", 0) == 0)) {
        written = writeGedcom(database, target, m_declined);
    }
    kelOnWindowThread([&] { wroteAs(database, format, written); });
    return written;
}

void KelRepository::wroteAs(KelDatabaseInstance& database, const std::string& format,
                            bool written) {
    if (written) {
        database.setFormat(format);
        // A database whose record lost its format still knows what it was
        // last written as.
        if (database.getFormat().empty() && !format.empty())
            database.getProperties().set(
                "format",
                KelPropertyValue(QyValue(format == "ZRK" ? "ZRK (1.3)" : "GEDCOM (5.5)"), true,
                                 false, false),
                true);
        database.clearModified();
    } else {
        database.setModified();
    }
}

bool KelRepository::writeCopy(KelDatabaseInstance& database, const std::string& path) {
    QyTraceScope trace("KelRepository::writeCopy", __FILE__, __LINE__, QyLevel::APP0);
    m_declined = false;
    const std::string scheme = schemeOf(path);
    const std::string target = scheme == "file" ? fromFileUrl(path) : path;
    if (target.empty() || (!scheme.empty() && scheme != "file")) {
        KelMessenger::instance()->error("Cannot write a copy to " + path +
                                        ": a copy is written to a local file only.");
        return false;
    }
    // The database itself, its file and its flags stay as they are.
    return writeGedcom(database, target, m_declined);
}
