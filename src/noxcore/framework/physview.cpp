/*
 * Files entries into folders by one attribute of each entry. Each kind of view hands its static
 * folder function to the NoxPhysicalView constructor and then calls update(set) in its own
 * constructor body, when m_folders is already in place. getFolderForEntry and getFoldersForEntry
 * pass a question about an entry on to that function. The folder functions keep no state between
 * calls; those for extension and name read a preference each time.
 */
#include "noxcore/framework/physview.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <cstdint>
#include <cstdio>

namespace {

// Only A to Z: other letters keep their case (and their bytes).
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool preference(const char* name) {
    return Nox::getEnviron()->getBoolPreference(name);
}

// The first character of a UTF-8 text, all its bytes.
std::string firstCharacter(const std::string& text) {
    if (text.empty()) return text;
    std::size_t n = 1;
    // Takes in the continuation bytes (10xxxxxx) after the first byte, up to four bytes in all.
    // For "été" the byte C3 is followed by A9, which matches, then by "t", which does not, so n
    // ends at 2. Cutting after one byte would split the character.
    while (n < text.size() && n < 4 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        ++n;
    return text.substr(0, n);
}

// The tests run upwards, so each needs only its upper bound. A bound up to 102400 belongs to the
// lower class, a later one to the higher: 1024 gives "0 to 1Ko", but 1048576 gives "1 to 10Mo".
const char* sizeClass(std::int32_t size) {
    if (size < 0) return "<in error>";
    if (size == 0) return "<null>";
    if (size <= 1024) return "0 to 1Ko";
    if (size <= 10240) return "1 to 10Ko";
    if (size <= 102400) return "10 to 100Ko";
    if (size < 1048576) return "100Ko to 1Mo";
    if (size < 10485760) return "1 to 10Mo";
    if (size < 104857600) return "10 to 100Mo";
    if (size < 1073741824) return "100Mo to 1Go";
    return "more than 1Go";
}

}  // namespace

// ------------------------------------------------------------ base

NoxPhysicalView::NoxPhysicalView(const char* className, NoxFolderFunction folders)
    : NoxFilterView(std::string("<") + className + ">", nullptr),
      m_className(className),
      m_folders(folders) {}

// Clears while the object is still a NoxPhysicalView: once the base destructor runs, virtual calls
// no longer reach the overrides of this class.
NoxPhysicalView::~NoxPhysicalView() {
    clear();
}

void NoxPhysicalView::setCriterion(const std::string& /*criterion*/) {
    NoxErrorLine() << "setCriterion: Forbidden operation on a physical view.";
}

// Gives the first folder only, so an entry with several types shows just one of them here. Without
// a folder function, an entry or a folder, the path is made from an empty string.
NoxPath NoxPhysicalView::getFolderForEntry(NoxXEntry* entry) {
    QyTraceScope scope(std::string(m_className) + "::getFolderForEntry", __FILE__, __LINE__,
                       QyLevel::INTERNAL2);
    std::list<NoxPath> paths;
    if (!m_folders || !entry) return NoxPath(std::string());
    m_folders(entry, paths);
    return paths.empty() ? NoxPath(std::string()) : paths.front();
}

// False means that there was nothing to ask. True does not promise a folder: the list can still be
// empty, and the folder function's own result is not looked at.
bool NoxPhysicalView::getFoldersForEntry(NoxXEntry* entry, std::list<NoxPath>& paths) {
    QyTraceScope scope(std::string(m_className) + "::getFoldersForEntry", __FILE__, __LINE__,
                       QyLevel::INTERNAL2);
    paths.clear();
    if (!m_folders || !entry) return false;
    m_folders(entry, paths);
    return true;
}

// ------------------------------------------------------------ the kinds

NoxExtensionView::NoxExtensionView(NoxPhysicalDirs* set)
    : NoxPhysicalView("NoxExtensionView", &NoxExtensionView::getFolders) {
    update(set);
}

bool NoxExtensionView::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    const std::string ext = entry->getAttribute("Ext");
    paths.push_back(NoxPath(preference("ExtCase") ? ext : asciiLower(ext)));
    return true;
}

NoxSizeView::NoxSizeView(NoxPhysicalDirs* set)
    : NoxPhysicalView("NoxSizeView", &NoxSizeView::getFolders) {
    update(set);
}

bool NoxSizeView::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    // A size of 2 GiB and more reads as negative: an error, not a class.
    paths.push_back(NoxPath(sizeClass(static_cast<std::int32_t>(entry->getSize()))));
    return true;
}

NoxNameView::NoxNameView(NoxPhysicalDirs* set)
    : NoxPhysicalView("NoxNameView", &NoxNameView::getFolders) {
    update(set);
}

bool NoxNameView::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    // Holds one whole character, so comparing it with "." catches every name that starts with a
    // dot. Without "NameCase", "Readme" and "readme" share the folder "r", while "É" and "é" stay
    // apart.
    const std::string first = firstCharacter(entry->getAttribute("Name"));
    if (first == ".")
        paths.push_back(NoxPath("<hidden>"));
    else
        paths.push_back(NoxPath(preference("NameCase") ? first : asciiLower(first)));
    return true;
}

NoxMDateView::NoxMDateView(NoxPhysicalDirs* set)
    : NoxPhysicalView("NoxMDateView", &NoxMDateView::getFolders) {
    update(set);
}

bool NoxMDateView::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    const NoxFileTime t = entry->getMTime();
    // A file whose time is unknown has no date to be filed under.
    if (!t.isValid()) {
        paths.push_back(NoxPath());
        return true;
    }
    NoxPath path(".");
    path.append(std::to_string(t.getYear()));
    path.append(t.getMonthName());
    // Two digits, so that day 5 becomes "05" and sorts before "10" as text.
    char day[8];
    std::snprintf(day, sizeof day, "%02d", t.getDay());
    path.append(day);
    paths.push_back(path);
    return true;
}

NoxPhysView::NoxPhysView(NoxPhysicalDirs* set)
    : NoxPhysicalView("NoxPhysView", &NoxPhysView::getFolders) {
    update(set);
}

bool NoxPhysView::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    paths.push_back(entry->getDirPath());
    return true;
}

NoxOwner::NoxOwner(NoxPhysicalDirs* set) : NoxPhysicalView("NoxOwner", &NoxOwner::getFolders) {
    update(set);
}

bool NoxOwner::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    paths.push_back(NoxPath(entry->getAttribute("Owner")));
    return true;
}

NoxGroup::NoxGroup(NoxPhysicalDirs* set) : NoxPhysicalView("NoxGroup", &NoxGroup::getFolders) {
    update(set);
}

bool NoxGroup::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    paths.push_back(NoxPath(entry->getAttribute("Group")));
    return true;
}

NoxType::NoxType(NoxPhysicalDirs* set) : NoxPhysicalView("NoxType", &NoxType::getFolders) {
    update(set);
}

// The one kind that can give several folders for an entry, or none when it has no types. The dot
// separates the path's components: "a.b" becomes folder b inside folder a.
bool NoxType::getFolders(NoxXEntry* entry, std::list<NoxPath>& paths) {
    paths.clear();
    std::list<std::string> types;
    entry->getTypes(types);
    for (const std::string& type : types)
        paths.push_back(NoxPath(type, '.'));
    return true;
}

// The tags do not all follow the class names: "MTime" makes a NoxMDateView and "Location" a
// NoxPhysView.
void registerPhysicalViewFactories(NoxViewManager* views) {
    views->registerFactory("Size", new NoxSizeViewFactory);
    views->registerFactory("Name", new NoxNameViewFactory);
    views->registerFactory("Ext", new NoxExtensionViewFactory);
    views->registerFactory("MTime", new NoxMDateViewFactory);
    views->registerFactory("Location", new NoxPhysViewFactory);
    views->registerFactory("Owner", new NoxOwnerFactory);
    views->registerFactory("Group", new NoxGroupFactory);
    views->registerFactory("Type", new NoxTypeFactory);
}
