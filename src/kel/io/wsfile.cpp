/*
 * Reads and writes workspaces as XML. On loading, a SAX handler works as a state machine: the open
 * element picks the state, the state decides which child tags count, and their attributes go
 * straight into the KelWorkspace being filled. On saving, the workspace becomes a DOM tree that
 * replaces the file in one step, and the tree writer can also hang the workspace inside another
 * document. Reader and writer mirror each other tag by tag, so a change to a name, a default or a
 * date format on one side needs its match on the other.
 */
#include "kel/io/wsfile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/xmlelem.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/navig.h"
#include "kel/model/progresslistener.h"
#include "kel/model/propmgr.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

bool is(const XMLCh* name, const char16_t* tag) {
    return XMLString::equals(name, tag);
}

// A tag of plain ASCII, as the view types are.
bool is(const XMLCh* name, const char* tag) {
    // The end of name is 0, which no character inside tag equals, so the loop stops at the end of
    // the shorter text at the latest. Both must end together: "html" against "htm" stops with 'l'
    // left in name and gives false.
    while (*tag != 0 && *name == static_cast<unsigned char>(*tag)) {
        ++name;
        ++tag;
    }
    return *name == 0 && *tag == 0;
}

// An absent attribute reads as the empty text.
std::string textAttribute(AttributeList& attributes, const char16_t* name) {
    return QyXml::fromXmlText(attributes.getValue(name));
}

std::wstring wideAttribute(AttributeList& attributes, const char16_t* name) {
    return QyXml::fromXmlTextW(attributes.getValue(name));
}

int intAttribute(AttributeList& attributes, const char* name) {
    // The found flag is dropped here. A caller that must tell an absent number from a written one
    // has to ask getValue itself, as readDatabase does for "id".
    bool found = false;
    return readIntAttribute(attributes, name, found);
}

bool boolAttribute(AttributeList& attributes, const char* name) {
    bool found = false;
    return readBoolAttribute(attributes, name, found);
}

// The strategy whose URL table a workspace file carries; none when the
// application registered no strategy (a program without window).
AbstractKelHtmlNavigation* navigationTable() {
    KelApplication* application = KelApplication::instance();
    // Both the reader and the writer of the URL table come through here and must cope with a null
    // result.
    if (!application->hasNavigation(0)) return nullptr;
    return application->getNavigation(0);
}

// Serves both directions: readFilterDate builds dates of this type, and writeCondition recognises
// them by it.
constexpr KelDateType kMillennium = static_cast<KelDateType>(14);

// The qualifier words of the database files' "mod"; anything else is none.
KelTimeModifier modifierOfWord(const std::string& word) {
    // Inverts KelModifierWord by trying its values in turn. writeCondition takes its word from the
    // same function, so the two directions cannot drift apart when a word changes.
    for (int m = 2; m <= 11; ++m)
        if (word == KelModifierWord(static_cast<KelTimeModifier>(m)))
            return static_cast<KelTimeModifier>(m);
    return KelTimeModifier::NONE;
}

// A filter date as the reader makes it of its text. The time scanner reads
// a millennium's numeral ("MIL") as the last century of that millennium;
// the date is the millennium it names, at its first year.
KelTime readFilterDate(const std::string& text, const std::string& format, KelTimeModifier modifier,
                       AbstractKelCalendar* calendar) {
    KelTime date(text, format, modifier, calendar);
    if (format == "MIL" && date.getDateType() == KelDateType::DATE_CENTURY) {
        // With a year field of 20, m is 2 and the year becomes (2 - 1) * 1000 + 1 = 1001. Below 1
        // there is no such offset: a field of -10 gives m = -1 and the year -1000.
        const int m = date.getYearField() / 10;
        date = KelTime(m >= 1 ? (m - 1) * 1000 + 1 : m * 1000, 0, kMillennium, modifier,
                       date.getCalendar());
    }
    return date;
}

}  // namespace

// The workspace may be null; startElement then ignores the elements, and the state never leaves
// DOCUMENT.
KelWorkspaceHandler::KelWorkspaceHandler(KelWorkspace* workspace, SAXParser* parser)
    : QySaxHandler(parser), workspace(workspace) {}

void KelWorkspaceHandler::startDocument() {
    // The bottom entry of the stack is DOCUMENT and stays there for the whole parse: endElement
    // takes off only what startOutside pushed above it.
    state = DOCUMENT;
    savedState = 0;
    stateStack.assign(1, DOCUMENT);
    filterName.clear();
    viewType.clear();
    profileName.clear();
    viewNumber = 0;
}

KelWorkspaceView& KelWorkspaceHandler::view() {
    // The view is looked up by the two members, so viewType and viewNumber must be set before this
    // is called.
    return workspace->getViews()[viewType][viewNumber];
}

KelWorkspaceView& KelWorkspaceHandler::entry() {
    // By the time properties or skins are read, state is already PROPERTY_SET or SKINS and no
    // longer tells whose they are. savedState does, so it must be set before any call of this
    // method.
    if (savedState == PROFILE) return workspace->getProfiles()[viewType][profileName];
    return view();
}

void KelWorkspaceHandler::endView() {
    // The number must go back to 0: the location, main and bar views do not read a "num" of their
    // own and would otherwise land on the number of the view before them.
    state = VIEWS;
    viewType.clear();
    viewNumber = 0;
}

void KelWorkspaceHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    // Comes before everything else, so that elements inside a skipped one are not matched against
    // the current state, even if they bear a known name.
    if (skipStartElement(name)) return;
    if (!workspace) return;
    switch (state) {
        case DOCUMENT:
        case DATABASE:
            startOutside(name);
            break;
        case WORKSPACE:
            startInWorkspace(name, attributes);
            break;
        case DATABASES:
            if (is(name, u"db")) readDatabase(attributes);
            break;
        case NAVIGATIONS:
            if (is(name, u"url")) readUrl(attributes);
            break;
        case VIEWS:
            startView(name, attributes);
            break;
        case PROFILES:
            if (is(name, u"profile")) startProfile(attributes);
            break;
        case LANGUAGE:
            if (is(name, u"name")) readLanguageName(attributes);
            break;
        case FILTERS:
            if (is(name, u"filter")) {
                readFilter(attributes);
                state = FILTER;
            }
            break;
        case FILTER:
            // Conditions find their filter by name, so those of a filter without a name are passed
            // over.
            if (is(name, u"basic-filter") && !filterName.empty()) readCondition(attributes);
            break;
        case PROFILE:
            startInProfile(name, attributes);
            break;
        case TIMELINE:
            startInTimeline(name, attributes);
            break;
        case LOCATION_BROWSER:
        case BAR:
            // Only the geometry is read back for these views. A property set inside them leaves
            // the state alone, so its properties match nothing, and its end tag does not close the
            // view.
            if (is(name, u"geometry")) readGeometry(attributes);
            break;
        case HTML_VIEW:
        case GENEALOGICAL_VIEW:
        case MAIN:
            startInView(name, attributes);
            break;
        case SKINS:
            if (is(name, u"skin"))
                entry().addSkin(textAttribute(attributes, u"filter"),
                                GColor(textAttribute(attributes, u"color")));
            break;
        case PROPERTY_SET:
            readProperty(name, attributes);
            break;
        default:
            break;
    }
}

// A workspace file, or a database file with its workspace inside.
void KelWorkspaceHandler::startOutside(const XMLCh* name) {
    if (is(name, u"workspace")) {
        // The stack is needed because a workspace can lie at two depths. In a database file it
        // holds DOCUMENT, DATABASE, WORKSPACE, so the end of the workspace leads back to DATABASE;
        // in a workspace file it leads back to DOCUMENT.
        stateStack.push_back(WORKSPACE);
        state = WORKSPACE;
    } else if (is(name, u"database")) {
        stateStack.push_back(DATABASE);
        state = DATABASE;
    } else {
        // Skipping takes the element with its whole content, so nothing deeper in a database file
        // can be mistaken for a workspace.
        startSkipping(name);
    }
}

void KelWorkspaceHandler::startInWorkspace(const XMLCh* name, AttributeList& attributes) {
    if (is(name, u"databases")) {
        state = DATABASES;
    } else if (is(name, u"navigations")) {
        state = NAVIGATIONS;
    } else if (is(name, u"lg")) {
        readLanguage(attributes);
        state = LANGUAGE;
    } else if (is(name, u"views")) {
        state = VIEWS;
    } else if (is(name, u"profiles")) {
        state = PROFILES;
    } else if (is(name, u"filters")) {
        state = FILTERS;
    } else {
        // The sections known above are direct children of the workspace and return to it by name
        // in endElement, without the stack. Property definitions are not collected by this
        // handler; load reads them in a second pass over the same file.
        startSkipping(name);
    }
}

void KelWorkspaceHandler::readUrl(AttributeList& attributes) {
    // Without a navigation strategy the URLs of the file are dropped, since the workspace itself
    // does not hold them.
    if (AbstractKelHtmlNavigation* navigation = navigationTable())
        navigation->addUrl(textAttribute(attributes, u"name"), textAttribute(attributes, u"url"));
}

void KelWorkspaceHandler::startView(const XMLCh* name, AttributeList& attributes) {
    if (is(name, KelViewType::TIMELINE)) {
        viewType = KelViewType::TIMELINE;
        viewNumber = intAttribute(attributes, "num");
        // Must follow the two assignments above, because view() looks the entry up by them.
        KelWorkspaceView& timeline = view();
        // The type has to be set on the view itself and not just in viewType: the writer uses it
        // as the tag name and leaves out views without one.
        timeline.setType(KelViewType::TIMELINE);
        timeline.setName(textAttribute(attributes, u"name"));
        state = TIMELINE;
    } else if (is(name, KelViewType::LOCATIONS)) {
        viewType = KelViewType::LOCATIONS;
        state = LOCATION_BROWSER;
    } else if (is(name, KelViewType::HTML) || is(name, KelViewType::GENEALOGY)) {
        const bool html = is(name, KelViewType::HTML);
        // Two tags share this branch; the state still differs, so that each view is closed by its
        // own end tag.
        viewType = html ? KelViewType::HTML : KelViewType::GENEALOGY;
        viewNumber = intAttribute(attributes, "num");
        workspace->addView(viewType, viewNumber);
        state = html ? HTML_VIEW : GENEALOGICAL_VIEW;
    } else if (is(name, KelViewType::MAIN)) {
        viewType = KelViewType::MAIN;
        state = MAIN;
    } else if (is(name, KelViewType::TREE_BAR) || is(name, KelViewType::PICTURE_BAR)) {
        viewType =
            is(name, KelViewType::TREE_BAR) ? KelViewType::TREE_BAR : KelViewType::PICTURE_BAR;
        state = BAR;
    }
}

void KelWorkspaceHandler::startProfile(AttributeList& attributes) {
    // Type and name together identify a profile. They stay set until its end tag, because entry()
    // uses them to find the same profile again for each property and skin.
    viewType = textAttribute(attributes, u"type");
    profileName = wideAttribute(attributes, u"name");
    KelWorkspaceView& profile = workspace->addProfile(viewType, profileName);
    // A workspace read again must not keep the old values of the profile
    // (they would win over the file) nor double its skins.
    profile.getProperties() = KelPropertySet();
    profile.getObjectSkins() = KelSkinTable();
    state = PROFILE;
}

void KelWorkspaceHandler::startInProfile(const XMLCh* name, AttributeList& attributes) {
    if (is(name, u"property-set")) {
        savedState = PROFILE;
        state = PROPERTY_SET;
    } else if (is(name, u"object-skins")) {
        // Set before readColors, which reaches the profile through entry(). The other way round,
        // the colors could go to a view instead.
        savedState = PROFILE;
        readColors(attributes);
        state = SKINS;
    } else {
        // Profiles are written by the same routine as views and so carry a geometry, which ends up
        // here. It must not go to readGeometry: that fills view(), which would be the view of the
        // profile's type and not the profile.
        startSkipping(name);
    }
}

void KelWorkspaceHandler::startInTimeline(const XMLCh* name, AttributeList& attributes) {
    if (is(name, u"geometry")) {
        readGeometry(attributes);
    } else if (is(name, u"property-set")) {
        savedState = TIMELINE;
        state = PROPERTY_SET;
    } else if (is(name, u"object-skins")) {
        // As in a profile, this has to precede readColors, so that entry() picks the timeline and
        // not a profile read earlier.
        savedState = TIMELINE;
        readColors(attributes);
        state = SKINS;
    }
}

// An HTML, genealogical or main view.
void KelWorkspaceHandler::startInView(const XMLCh* name, AttributeList& attributes) {
    if (is(name, u"geometry")) {
        readGeometry(attributes);
    } else if (is(name, u"property-set")) {
        // Three kinds of view share this method, so the current state is kept rather than a fixed
        // one; the end of the property set returns to it.
        savedState = state;
        state = PROPERTY_SET;
    }
}

void KelWorkspaceHandler::readProperty(const XMLCh* name, AttributeList& attributes) {
    if (is(name, u"property")) {
        entry().getProperties().add(
            textAttribute(attributes, u"name"),
            KelPropertyValue(QyValue(textAttribute(attributes, u"value")), false, true, false));
        // Entered even though a property has no content of its own that is read: its end tag then
        // has a state to leave, and elements inside it are ignored.
        state = PROPERTY;
    } else {
        reportUnexpectedTag(name);
    }
}

void KelWorkspaceHandler::endElement(const XMLCh* const name) {
    if (skipEndElement(name)) return;
    // Goes back to the enclosing level. The size check keeps the last entry, so back() has
    // something to return even when end tags and pushes do not balance.
    auto pop = [this] {
        if (stateStack.size() > 1) stateStack.pop_back();
        state = stateStack.back();
    };
    switch (state) {
        case DATABASE:
            // No name check is needed: within a database an inner element either pushes a state of
            // its own or is skipped, so an end tag that arrives in this state belongs to the
            // database.
            pop();
            break;
        case WORKSPACE:
            if (is(name, u"workspace")) pop();
            break;
        case DATABASES:
            if (is(name, u"databases")) state = WORKSPACE;
            break;
        case NAVIGATIONS:
            if (is(name, u"navigations")) state = WORKSPACE;
            break;
        case VIEWS:
            if (is(name, u"views")) state = WORKSPACE;
            break;
        case PROFILES:
            if (is(name, u"profiles")) state = WORKSPACE;
            break;
        case LANGUAGE:
            if (is(name, u"lg")) state = WORKSPACE;
            break;
        case FILTERS:
            if (is(name, u"filters")) state = WORKSPACE;
            break;
        case FILTER:
            if (is(name, u"filter")) state = FILTERS;
            break;
        case PROFILE:
            if (is(name, u"profile")) {
                // endView() does not fit here, as it would go on in VIEWS; the next sibling of a
                // profile is another profile.
                state = PROFILES;
                viewType.clear();
                viewNumber = 0;
            }
            break;
        case TIMELINE:
            if (is(name, KelViewType::TIMELINE)) endView();
            break;
        case LOCATION_BROWSER:
            if (is(name, KelViewType::LOCATIONS)) endView();
            break;
        case HTML_VIEW:
            if (is(name, KelViewType::HTML)) endView();
            break;
        case GENEALOGICAL_VIEW:
            if (is(name, KelViewType::GENEALOGY)) endView();
            break;
        case MAIN:
            if (is(name, KelViewType::MAIN)) endView();
            break;
        case BAR:
            if (is(name, KelViewType::TREE_BAR) || is(name, KelViewType::PICTURE_BAR)) endView();
            break;
        case SKINS:
            // savedState keeps its value here, unlike after a property set. That does no harm,
            // because each way into SKINS or PROPERTY_SET sets it anew.
            if (is(name, u"object-skins")) state = savedState;
            break;
        case PROPERTY_SET:
            if (is(name, u"property-set")) {
                state = savedState;
                savedState = 0;
            }
            break;
        case PROPERTY:
            state = PROPERTY_SET;
            break;
        default:
            break;
    }
}

void KelWorkspaceHandler::readDatabase(AttributeList& attributes) {
    const bool unloaded = boolAttribute(attributes, "unloaded");
    // Asked separately because the number alone does not show whether the attribute was there; an
    // entry without an id is not registered.
    const bool hasId = attributes.getValue(u"id") != nullptr;
    const int id = intAttribute(attributes, "id");
    if (hasId) workspace->setDatabase(id, textAttribute(attributes, u"path"), unloaded);
    if (attributes.getValue(u"active") && boolAttribute(attributes, "active"))
        workspace->setActiveDatabaseId(id);
}

void KelWorkspaceHandler::readLanguage(AttributeList& attributes) {
    KelLanguageRegistry* registry = KelLanguageRegistry::getInstance();
    // The id is kept in a member because the names of this language follow as child elements, each
    // handled by its own call of readLanguageName.
    languageId = registry->registerLanguage(textAttribute(attributes, u"label"),
                                            textAttribute(attributes, u"iso"),
                                            textAttribute(attributes, u"ccode"));
    // The window reads the default language while it paints.
    if (boolAttribute(attributes, "default"))
        kelOnWindowThread([this] { KelApplication::instance()->setDefaultLanguage(languageId); });
}

void KelWorkspaceHandler::readLanguageName(AttributeList& attributes) {
    const std::wstring value = wideAttribute(attributes, u"val");
    // An empty name is ignored, so it cannot replace one the registry already has.
    if (value.empty()) return;
    const int display =
        KelLanguageRegistry::getInstance()->getLanguageId(textAttribute(attributes, u"lg"));
    // Two languages are involved: languageId is the one being named, display the one the name is
    // written in. An id of 0 stands for no language on either side, and the name is then dropped.
    if (languageId != 0 && display != 0)
        KelLanguageRegistry::getInstance()->setLanguageName(languageId, display, value);
}

void KelWorkspaceHandler::readFilter(AttributeList& attributes) {
    filterName = textAttribute(attributes, u"name");
    // Anything but "and", an absent operator included, makes a filter that is content with one
    // matching condition.
    const bool matchAll = textAttribute(attributes, u"operator") == "and";
    const bool strict = boolAttribute(attributes, "strict");
    // The filter is stored empty and gets its conditions afterwards, as readCondition looks it up
    // again by filterName for each one.
    workspace->setFilter(filterName, std::make_shared<KelOFilter>(matchAll, strict));
}

void KelWorkspaceHandler::readCondition(AttributeList& attributes) {
    const std::string kind = textAttribute(attributes, u"pattern-kind");
    std::string text = textAttribute(attributes, u"pattern");
    const std::string property = textAttribute(attributes, u"property");
    const std::string operation = textAttribute(attributes, u"operation");
    const std::string algorithm = textAttribute(attributes, u"algorithm");

    const KelPropertyDefinition& def =
        KelPropertyManager::instance()->getPropertyTable().getProperty(property);
    // Only a text names a value; a date or an identity is read as written.
    if (kind != "date" && kind != "object" && def.getKind() == KelPropertyDefinition::ENUMERATION &&
        def.getGroup() != 0 && text.find("::") == std::string::npos) {
        // A bare value name is replaced by the qualified one the property's definition gives for
        // it. Text that already contains "::" never gets here and is kept as written, so the file
        // may hold either form.
        std::string key;
        def.getQualifiedValueName(key, text);
        text = key;
    }
    KelPattern pattern;
    if (kind == "date") {
        pattern.setDate(
            readFilterDate(text, textAttribute(attributes, u"format"),
                           modifierOfWord(textAttribute(attributes, u"mod")),
                           KelCalendar::find(textAttribute(attributes, u"calendar"), nullptr)));
    } else if (kind == "object") {
        pattern.setUIdent(KelUIdent(text));
    } else {
        // Also taken when "pattern-kind" is absent, which is the normal case for a text:
        // writeCondition names the kind only for dates and objects.
        pattern.setText(text);
    }
    const KelOFilterHandle filter = workspace->getFilterConst(filterName);
    if (filter)
        filter->addCriterion(
            KelBasicFilter::create(algorithm, property, KelOperation::byName(operation), pattern));
}

void KelWorkspaceHandler::readGeometry(AttributeList& attributes) {
    KelWorkspaceView& target = view();
    int y = intAttribute(attributes, "y");
    // A window saved above the upper edge is moved down to it: y = -20 becomes 0. The x value is
    // passed on unchanged, negative ones included.
    if (y < 0) y = 0;
    target.setGeometry(intAttribute(attributes, "x"), y, intAttribute(attributes, "cx"),
                       intAttribute(attributes, "cy"));
    target.setHidden(boolAttribute(attributes, "hidden"));
    if (boolAttribute(attributes, "minimized")) target.setWindowState(1);
    // Checked after "minimized", so a view marked as both ends up maximized. With neither mark the
    // window state is left as it was.
    if (boolAttribute(attributes, "maximized")) target.setWindowState(2);
}

void KelWorkspaceHandler::readColors(AttributeList& attributes) {
    KelSkinTable& skins = entry().getObjectSkins();
    const std::string background = textAttribute(attributes, u"bg-color");
    const std::string periodBar = textAttribute(attributes, u"pb-color");
    // Slot 1 holds the background and slot 2 the period bar, the same slots KelWriteWorkspaceView
    // reads. An absent or empty color leaves the one already in the table.
    if (!background.empty()) skins.setColor(1, GColor(background));
    if (!periodBar.empty()) skins.setColor(2, GColor(periodBar));
}

QySaxHandler* KelWorkspaceHandlerFactory::createHandler(void* user, SAXParser* parser,
                                                        std::int32_t) {
    // The cast is right only if the pointer given to the parser is a KelWorkspace, as it is where
    // load passes itself on.
    return new KelWorkspaceHandler(static_cast<KelWorkspace*>(user), parser);
}

// ---------------------------------------------------------------------------

bool KelWorkspace::load(bool readPropertyDefinitions) {
    QyTraceScope trace("KelWorkspace::load", __FILE__, __LINE__, QyLevel::APP0);
    *QYIO::out() << "read_props=\"" << readPropertyDefinitions << "\" " << endl;
    // Done before any check, so a load that fails below does not bring the former contents back.
    clear();
    if (path.empty()) {
        KelMessenger::instance()->error("Workspace path is empty.");
        return false;
    }
    // What killed saves of this file left beside it goes now.
    QySafeFile::removeLeftovers(path);
    // A file that is there but cannot be read is named in plain words; a
    // pipe is not opened, so nothing waits for a writer.
    struct stat st;
    // Only a regular file gets as far as the trial open, which shows whether this process may
    // really read it. When stat itself fails, nothing is said here; the message for a missing file
    // comes after the parse.
    if (::stat(path.c_str(), &st) == 0) {
        std::string reason;
        if (S_ISDIR(st.st_mode))
            reason = "it is a folder";
        else if (S_ISFIFO(st.st_mode))
            reason = "it is a named pipe";
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            reason = "it is a device";
        else if (!S_ISREG(st.st_mode))
            reason = "it is not a regular file";
        else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0)
            reason = std::strerror(errno);
        else
            ::close(fd);
        if (!reason.empty()) {
            KelMessenger::instance()->error("Cannot read the file " + path + ": " + reason);
            // Set on this way out too: what is in memory now is the cleared workspace, not a
            // change to be saved.
            modified = false;
            return false;
        }
    }
    KelWorkspaceHandlerFactory factory;
    // The second argument comes back as the user pointer of createHandler, which is how the
    // handler gets hold of this workspace.
    const bool read = QyXml::parseFile(path, this, factory, 0, false);
    // The reading routine says nothing about a file that is not there.
    if (!read && ::access(path.c_str(), R_OK) != 0)
        KelMessenger::instance()->error("Cannot open the workspace file " + path + ": " +
                                        std::strerror(errno));
    if (read && readPropertyDefinitions) {
        // The definitions are read into a manager of their own and merged in afterwards, so the
        // shared one is not touched while the file is being parsed. If the workspace could not be
        // read, this pass does not happen.
        KelPropertyManager definitions;
        definitions.load(path);
        {
            // The inner block ends the lock before the merge below, so other threads' output does
            // not wait for it.
            std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
            *QYIO::out() << "Load workspace properties:" << endl << definitions << endl;
        }
        KelPropertyManager::instance()->merge(definitions);
        definitions.clear();
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        *QYIO::out() << "Merge result:" << endl << *KelPropertyManager::instance() << endl;
    }
    // Filling the workspace is not an edit, so the flag is cleared whatever the result of the
    // parse.
    modified = false;
    return read;
}

namespace {

DOMElement* appendElement(DOMElement* parent, DOMDocument* doc, const std::string& name) {
    DOMElement* element = doc->createElement(QyXmlString(name).xmlForm());
    // Once appended, the element belongs to the document's tree; callers use the pointer to fill
    // it in and do not free it.
    parent->appendChild(element);
    return element;
}

void writeDatabases(const KelWorkspace& workspace, DOMElement* parent, DOMDocument* doc) {
    DOMElement* databases = appendElement(parent, doc, "databases");
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    for (const auto& [id, dbPath] : workspace.getDatabases()) {
        // An entry whose database is no longer open is stale: skipping it
        // keeps the rest of the workspace saveable.
        if (id <= 0 || !group.hasDatabase(static_cast<std::uint32_t>(id))) continue;
        // The id is known to be positive here. Without that check the cast would wrap: -1 would
        // ask the group for database 4294967295.
        const KelDatabaseInstance& db = group.getDatabase(static_cast<std::uint32_t>(id));
        if (db.isNew()) continue;
        DOMElement* element = appendElement(databases, doc, "db");
        // Flags are written only when they are true; the reader takes a missing "active" to mean
        // that the entry is not the active one.
        if (id == workspace.getActiveDatabaseId()) KelSetAttribute(element, "active", "true");
        KelSetAttribute(element, "id", std::to_string(id));
        KelSetAttribute(element, "path", dbPath);
        if (db.isUnloaded()) KelSetAttribute(element, "unloaded", "true");
    }
}

void writeCondition(const AbstractKelBasicFilter& criterion, DOMElement* filterElement,
                    DOMDocument* doc) {
    DOMElement* element = appendElement(filterElement, doc, "basic-filter");
    const KelPattern pattern = criterion.getPattern();
    KelSetAttribute(element, "algorithm", criterion.getAlgorithm());
    if (pattern.getKind() == KelPattern::DATE) {
        // A value of its own, since it may be rounded or rebuilt below just for the file; the
        // filter in memory keeps its date.
        KelTime date = pattern.getDate();
        // The fields are those of the date's own calendar: without its key a
        // Julian date would read back as a Gregorian one, days apart.
        AbstractKelCalendar* calendar = date.getCalendar();
        if (calendar && !calendar->isGregorian())
            KelSetAttribute(element, "calendar", calendar->getKey());
        const std::string fullFormat = "ADYYYY/MM/DD HH24:MI:SS";
        std::string format = date.getDefaultFormat();
        if (format.empty()) {
            // A precision without a format of its own (decades, for instance)
            // is written as its first second, so the date reads back as the
            // same point instead of an undefined one.
            format = fullFormat;
            if (date.isDefined()) date.round(KelTimeUnit::SECOND, true, true);
        } else if (date.getDateType() == kMillennium &&
                   !(readFilterDate(QyXml::toNarrowString(date.format(format)), format,
                                    date.getModifier(), date.getCalendar()) == date)) {
            // The numeral names only the millennium: a date inside it is
            // written as its point, which the comparisons use.
            format = fullFormat;
            // Take the year 1500 with the type millennium: its numeral is that of the second
            // millennium, which reads back as the year 1001. The two differ, so year and seconds
            // are written in full; a date that survives the trip keeps the short numeral.
            date = KelTime(date.getYearField(), date.getSeconds(), KelDateType::DATE_TIME,
                           date.getModifier(), date.getCalendar());
        }
        // Written only now that the format is final: the reader parses the pattern with exactly
        // this format, so the two must agree.
        KelSetAttribute(element, "format", format);
        const std::string word = KelModifierWord(date.getModifier());
        // No word means no qualifier, and modifierOfWord turns a missing "mod" back into NONE.
        if (!word.empty()) KelSetAttribute(element, "mod", word);
        KelSetAttribute(element, "operation", criterion.getOperationName());
        KelSetAttribute(element, "pattern",
                        // A qualifier alone ("...", "death") has no text.
                        date.getDateType() != KelDateType::NONE
                            ? QyXml::toNarrowString(date.format(format))
                            : std::string());
        KelSetAttribute(element, "pattern-kind", "date");
    } else if (pattern.getKind() == KelPattern::OBJECT) {
        KelSetAttribute(element, "operation", criterion.getOperationName());
        KelSetAttribute(element, "pattern", pattern.getUIdent().toString());
        KelSetAttribute(element, "pattern-kind", "object");
    } else {
        // No "pattern-kind" is written for a text; the reader falls back to text when it finds
        // none.
        KelSetAttribute(element, "operation", criterion.getOperationName());
        KelSetAttribute(element, "pattern", pattern.getTextString());
    }
    KelSetAttribute(element, "property", criterion.getProperty());
}

}  // namespace

// Shared by views and profiles, which is why a profile also gets a geometry that the reader then
// skips. The caller has already made the element and set its name and its number or type.
bool KelWriteWorkspaceView(const KelWorkspaceView& view, DOMElement* element, DOMDocument* doc) {
    DOMElement* geometry = appendElement(element, doc, "geometry");
    const KelWorkspaceView::Geometry& g = view.getGeometry();
    KelSetAttribute(geometry, "cx", std::to_string(g.cx));
    KelSetAttribute(geometry, "cy", std::to_string(g.cy));
    if (view.isHidden()) KelSetAttribute(geometry, "hidden", "true");
    // The window state is one number, 2 for maximized and 1 for minimized, so at most one of these
    // two attributes appears.
    if (view.getWindowState() == 2) KelSetAttribute(geometry, "maximized", "true");
    if (view.getWindowState() == 1) KelSetAttribute(geometry, "minimized", "true");
    KelSetAttribute(geometry, "x", std::to_string(g.x));
    KelSetAttribute(geometry, "y", std::to_string(g.y));

    KelWritePropertySetElement(element, view.getProperties(), doc);

    // Only timelines carry skins; in the other views the reader has no branch for them.
    if (view.getType() == KelViewType::TIMELINE) {
        const KelSkinTable& skins = view.getObjectSkinsConst();
        DOMElement* table = appendElement(element, doc, "object-skins");
        KelSetAttribute(table, "bg-color", skins.getColor(1).toString());
        KelSetAttribute(table, "pb-color", skins.getColor(2).toString());
        for (const KelSkin& skin : skins.getSkins()) {
            DOMElement* entry = appendElement(table, doc, "skin");
            KelSetAttribute(entry, "color", skin.getColor().toString());
            KelSetAttribute(entry, "filter", skin.getFilter().getFilterName());
        }
    }
    return true;
}

bool KelWriteWorkspaceTree(const KelWorkspace& workspace, bool embedded, DOMElement* parent,
                           DOMDocument* doc) {
    // A database document needs a workspace element of its own, while in a workspace file the root
    // already is that element. From here on parent is the workspace element in both cases.
    if (embedded) parent = appendElement(parent, doc, "workspace");

    if (!embedded) {
        // Written even if there is no strategy to supply URLs; the section is then empty. An
        // embedded workspace leaves out both this table and the property definitions at the end.
        DOMElement* navigations = appendElement(parent, doc, "navigations");
        if (AbstractKelHtmlNavigation* navigation = navigationTable()) {
            for (const auto& [name, url] : navigation->getUrls()) {
                DOMElement* element = appendElement(navigations, doc, "url");
                KelSetAttribute(element, "name", name);
                KelSetAttribute(element, "url", url);
            }
        }
    }

    writeDatabases(workspace, parent, doc);

    DOMElement* views = appendElement(parent, doc, "views");
    for (const auto& [type, numbers] : workspace.getViews()) {
        for (const auto& [number, view] : numbers) {
            // The type becomes the tag name, and the DOM refuses to create an element with an
            // empty one: a single such view would make the whole save fail with a DOMException.
            if (view.getType().empty()) continue;
            DOMElement* element = appendElement(views, doc, view.getType());
            KelSetAttribute(element, "name", view.getName());
            KelSetAttribute(element, "num", std::to_string(number));
            KelWriteWorkspaceView(view, element, doc);
        }
    }

    DOMElement* profiles = appendElement(parent, doc, "profiles");
    for (const auto& [type, names] : workspace.getProfilesConst()) {
        if (type.empty()) continue;
        for (const auto& [name, profile] : names) {
            // Unlike a view, a profile has a fixed tag and its type in an attribute, so
            // startProfile can take any type, whereas startView knows only its listed tags.
            DOMElement* element = appendElement(profiles, doc, "profile");
            KelSetAttribute(element, "name", QyXml::toNarrowString(name));
            KelSetAttribute(element, "type", type);
            KelWriteWorkspaceView(profile, element, doc);
        }
    }

    DOMElement* filters = appendElement(parent, doc, "filters");
    for (const auto& [name, filter] : workspace.getFilters()) {
        // The table can hold a name without a filter behind it; such an entry has nothing to
        // write.
        if (!filter) continue;
        DOMElement* element = appendElement(filters, doc, "filter");
        KelSetAttribute(element, "name", name);
        KelSetAttribute(element, "operator", filter->isMatchAll() ? "and" : "or");
        KelSetAttribute(element, "strict", filter->isStrict() ? "true" : "false");
        for (const AbstractKelBasicFilter* criterion : filter->getCriteria())
            if (criterion) writeCondition(*criterion, element, doc);
    }

    if (!embedded) KelWritePropertyManagerElement(*KelPropertyManager::instance(), parent, doc);
    return true;
}

bool KelWorkspace::save() {
    QyTraceScope trace("KelWorkspace::save", __FILE__, __LINE__, QyLevel::APP0);
    KelMessenger* messenger = KelMessenger::instance();
    // Filled again only when writing the document to disk fails. The other failures return false
    // with this text empty, so it cannot serve as the sign of success.
    saveError.clear();
    if (!QyXml::initialize()) return false;
    try {
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
        if (!impl) {
            messenger->error("Requested implementation is not supported");
            return false;
        }
        // Xerces documents are given back with release(), not delete, hence the deleter of its
        // own. It runs on every way out of the block, exceptions included.
        std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
            impl->createDocument(nullptr, u"workspace", nullptr),
            [](DOMDocument* d) { d->release(); });
        if (!doc) {
            messenger->error("Cannot create the XML document.");
            return false;
        }
        DOMElement* root = doc->getDocumentElement();
        root->setAttribute(u"version", u"1.0");
        // The tree is complete in memory before the file is touched, so an exception thrown while
        // building it leaves the old file alone.
        KelWriteWorkspaceTree(*this, false, root, doc.get());

        std::string error;
        // The file is replaced whole or not at all: a failed save leaves the
        // old workspace file as it was.
        if (!QyXml::saveDocument(doc.get(), path, error)) {
            *QYIO::err() << "Cannot write the workspace " << path << ": " << error << endl;
            messenger->error("An error occurred creating the document " + path + ": " + error);
            saveError = error;
            return false;
        }
    } catch (const OutOfMemoryException&) {
        messenger->error("OutOfMemoryException");
        return false;
    } catch (const DOMException& e) {
        messenger->error("Error while saving workspace.\n  Exception message:" +
                         QyXml::fromXmlText(e.getMessage()));
        return false;
    } catch (...) {
        // Must come before the message: catch (...) also receives the unwinding by which glibc
        // ends a cancelled thread, and that has to go on instead of being reported as a failed
        // save.
        qyRethrowThreadExit();
        messenger->error("An error occurred creating the document");
        return false;
    }
    // Reached only after the file is in place. The failing paths return earlier and leave the flag
    // as it was, so unsaved changes still count as unsaved.
    modified = false;
    return true;
}
