/*
 * Connects the application to the web: it finds and starts the desktop's browser, shows pages in
 * the internal HTML view, and reads or downloads resources through libcurl. Transfers go through
 * KelInternetSession::get, which learns from a Transfer where the bytes go, when to stop and where
 * to report progress. On the window's thread the work runs in a KelBesideWindowTask while a modal
 * dialog stays responsive, and shared state lets a cancelled task finish after its dialog is gone.
 * Such a task still uses the session, so kelEndWebTransfers has to run before the session goes.
 */
#include "kel3/app/internetsession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <thread>

#include "kel/html/htmlesc.h"
#include "kel/model/kapp.h"
#include "kel/model/viewtype.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/besidewindow.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uitrace.h"
#include "noxcore/noxpath.h"
#include "noxcore/noxthread.h"
#include "noxcore/portable.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qysafefile.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

// ------------------------------------------------------- desktop entries

std::string envOr(const char* name, const std::string& fallback) {
    // An empty variable counts as unset, so the fallback applies to both cases.
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string homeFolder() {
    return envOr("HOME", "/");
}

// Empty parts are dropped: "a::b:" split at the colon gives just "a" and "b".
std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        if (c == separator) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The data folders in order of precedence (user first).
std::vector<std::string> dataFolders() {
    // The order decides: findDesktopFile takes the first match, and findBrowserCommand ignores a
    // name it saw in an earlier folder, so a user's entry overrides the system's.
    std::vector<std::string> folders{envOr("XDG_DATA_HOME", homeFolder() + "/.local/share")};
    for (const std::string& d :
         splitList(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        folders.push_back(d);
    return folders;
}

// Lists candidates only; they need not exist, and readGroup gives no keys for those that don't.
// The user's configuration precedes the system's, and the data folders come last.
std::vector<std::string> mimeListFiles() {
    std::vector<std::string> files{envOr("XDG_CONFIG_HOME", homeFolder() + "/.config") +
                                   "/mimeapps.list"};
    for (const std::string& d : splitList(envOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        files.push_back(d + "/mimeapps.list");
    for (const std::string& d : dataFolders())
        files.push_back(d + "/applications/mimeapps.list");
    return files;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The keys of one group of an ini-style file (desktop entries, mimeapps).
std::map<std::string, std::string> readGroup(const std::string& path, const std::string& group) {
    // A file that cannot be opened gives an empty map, just like a missing group.
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header must match in full, so "[Desktop Action new]" ends the group "Desktop
            // Entry" and its Exec line is not taken for the main one.
            inside = line == "[" + group + "]";
            continue;
        }
        if (!inside) continue;
        // Only the first '=' separates, so a value may hold more of them; a line without one is
        // skipped.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // emplace keeps the first value of a repeated key.
        keys.emplace(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return keys;
}

// The escapes of a desktop entry's string value.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end escapes nothing and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                // Quoting escapes stay for the command-line split.
                if (c != '\\') out += '\\';
                out += c;
        }
    }
    return out;
}

// The counterpart of splitCommand: a word with blanks or quoting characters goes into double
// quotes, with the quoting characters escaped, so that splitting gives the same word back. An
// empty word becomes a pair of quotes and thus survives as an argument.
std::string quoteWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"\\`$") == std::string::npos) return word;
    std::string out = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\' || c == '`' || c == '$') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An Exec line as a command line in which "%1" stands for the URL.
std::string commandOfExec(const std::string& exec) {
    std::string command;
    // Unescape first, split second: the entry's string escapes lie outside the quoting of its
    // words. For example "viewer --name %c %U" gives "viewer --name %1": %c leaves an empty word,
    // which is skipped, and %U becomes the place of the URL.
    for (const std::string& word : KelHtmlNavigationDefault::splitCommand(unescapeValue(exec))) {
        std::string mapped;
        if (word == "%u" || word == "%U" || word == "%f" || word == "%F") {
            mapped = "%1";
        } else {
            for (std::size_t i = 0; i < word.size(); ++i) {
                // A '%' at the end of a word has no code after it and is copied.
                if (word[i] != '%' || i + 1 == word.size()) {
                    mapped += word[i];
                } else if (word[++i] == '%') {
                    mapped += '%';
                }  // other field codes (%i, %c, %k, ...) are dropped
            }
            if (mapped.empty()) continue;
        }
        if (!command.empty()) command += ' ';
        command += mapped == "%1" ? mapped : quoteWord(mapped);
    }
    return command;
}

// An id without an installed file gives an empty string, and the caller tries the next one. The
// error code overload keeps an unreadable folder from throwing.
std::string findDesktopFile(const std::string& id) {
    std::error_code ec;
    for (const std::string& folder : dataFolders()) {
        const std::string path = folder + "/applications/" + id;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return std::string();
}

// Compares whole entries, so a longer category that merely contains the wanted word doesn't count.
bool hasCategory(const std::string& categories, const char* wanted) {
    for (const std::string& c : splitList(categories, ';'))
        if (c == wanted) return true;
    return false;
}

}  // namespace

// ------------------------------------------------------------- browsers

std::vector<std::string> KelHtmlNavigationDefault::splitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that an empty pair of quotes still yields an empty argument.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            // Inside quotes a backslash escapes just the quoting characters listed here and
            // otherwise stays; outside quotes it is an ordinary character.
            if (c == '\\' && i + 1 < command.size() &&
                std::strchr("\"`$\\", command[i + 1]) != nullptr) {
                word += command[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it; a quote left open ends here too.
    if (inWord) words.push_back(word);
    return words;
}

bool KelHtmlNavigationDefault::isNavigableUrl(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "http" && scheme != "https" && scheme != "file") return false;
    // Compared as unsigned, so the UTF-8 bytes above 0x7f pass and only control characters are
    // refused.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// Listing the installed browsers only writes to the trace. The choice comes after it: a usable
// handler of http, then one of https, then xdg-open. An empty string means that none was found,
// and navigate then fails.
std::string KelHtmlNavigationDefault::findBrowserCommand() {
    QyTraceScope trace("KelHtmlNavigationDefault::findBrowserCommand", __FILE__, __LINE__,
                       QyLevel::DEBUG);
    // The installed browsers, as the start menu lists them.
    *QYIO::out() << "Enumerate desktop entries of category WebBrowser (check installed browser)"
                 << endl;
    std::set<std::string> seen;
    int index = 0;
    for (const std::string& folder : dataFolders()) {
        std::error_code ec;
        // A missing folder sets ec instead of throwing, and the loop below is then skipped.
        std::filesystem::directory_iterator it(folder + "/applications", ec);
        std::vector<std::string> names;
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".desktop") names.push_back(it->path().filename());
        // Directory order is arbitrary; sorting makes the traced list repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Marked as seen before its category is checked, so a user's entry hides the system's
            // even when it is no browser.
            if (!seen.insert(name).second) continue;
            const auto entry = readGroup(folder + "/applications/" + name, "Desktop Entry");
            const auto categories = entry.find("Categories");
            if (categories != entry.end() && hasCategory(categories->second, "WebBrowser"))
                *QYIO::out() << index++ << ": " << name << endl;
        }
    }
    // The default browser: the handler of http, else of https.
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
        // All lists are searched for http before https is tried at all.
        for (const std::string& list : mimeListFiles()) {
            const auto defaults = readGroup(list, "Default Applications");
            const auto handler = defaults.find(type);
            if (handler == defaults.end()) continue;
            // An entry may name several handlers. One that is not installed or has no usable Exec
            // line gives way to the next, and after the last one the search goes on in the next
            // list.
            for (const std::string& id : splitList(handler->second, ';')) {
                const std::string file = findDesktopFile(id);
                if (file.empty()) continue;
                const auto entry = readGroup(file, "Desktop Entry");
                const auto exec = entry.find("Exec");
                if (exec == entry.end()) continue;
                const std::string command = commandOfExec(exec->second);
                if (command.empty()) continue;
                *QYIO::out() << "Internet command: \"" << command << "\"" << endl;
                return command;
            }
        }
    }
    // xdg-open finds the default program itself. Its path is quoted because navigate takes the
    // command apart again with splitCommand.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        const std::string command = quoteWord(opener.toStdString()) + " %1";
        *QYIO::out() << "Internet command: \"" << command << "\"" << endl;
        return command;
    }
    return std::string();
}

// Looked up once: a default browser changed later is noticed only by a new object.
KelHtmlNavigationDefault::KelHtmlNavigationDefault() : command(findBrowserCommand()) {}

// Fails without a known browser or for an address that isNavigableUrl refuses; otherwise the
// result is that of NoxCreateProcess.
bool KelHtmlNavigationDefault::navigate(const std::string& url) {
    QyTraceScope trace("KelHtmlNavigationDefault::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << kelShownUrl(url) << "\" " << endl;
    *QYIO::log() << QyDateTime(false) << ": NAVIGATE: " << kelShownUrl(url) << endl;
    if (command.empty()) return false;
    if (!isNavigableUrl(url)) {
        failureTrace() << "Not opened in a browser (only http, https and file addresses are): "
                       << url << endl;
        return false;
    }
    // Split first, then put the URL in: it stays one argument whatever it holds.
    std::vector<std::string> words = splitCommand(command);
    if (words.empty()) return false;
    for (std::string& word : words) {
        for (std::size_t at = word.find("%1"); at != std::string::npos;
             at = word.find("%1", at + url.size())) {
            word.replace(at, 2, url);
        }
    }
    // The pointers lead into the strings of words, which must not change until the process has
    // been created. The null added last marks the end of the arguments.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    return NoxCreateProcess(argv.data(), false);
}

namespace {

// Enough of a page to find its script elements, which stand in its head.
constexpr std::size_t kScriptLookLimit = 1 << 20;

// A local page that runs scripts (a SIMILE project): the HTML view runs
// none and would show it empty.
bool isScriptPage(const std::string& url) {
    // The scheme counts in any letter case. Anything but a file address leaves at once, as only
    // local files are looked into.
    if (url.size() < 5 || QString::fromStdString(url.substr(0, 5)).toLower() != u"file:")
        return false;
    // A file name may hold "#" or "?": the whole address names it when it
    // is there, else they start a query or a fragment.
    std::string path = fromFileUrl(url, '/');
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        path = fromFileUrl(url.substr(0, url.find_first_of("?#")), '/');
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string text(kScriptLookLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file leaves the rest of the buffer zero, so the text is cut to what was read. The
    // count is 0 when the file could not be opened.
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return htmlHasScriptElement(text);
}

}  // namespace

bool KelHtmlNavigationInternal::navigate(const std::string& url) {
    QyTraceScope trace("KelHtmlNavigationInternal::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << kelShownUrl(url) << "\" " << endl;
    // A script page goes to navigation 1 when the model has it; without it the result is false and
    // no view is opened.
    if (isScriptPage(url)) {
        KelApplication& model = *KelApplication::instance(0);
        return model.hasNavigation(1) && model.getNavigation(1)->navigate(url);
    }
    QWidget* view =
        application.showView(KelViewType::HTML, 0, nullptr, true, false, CKel3App::NONE);
    // The HTML view navigates itself when it can.
    if (auto* display = dynamic_cast<AbstractKelHtmlNavigation*>(view))
        return display->navigate(url);
    // Reached without a view, or with one that cannot navigate.
    return false;
}

// ------------------------------------------------------ internet session

struct KelInternetSession::Transfer {
    // Takes a block of the body; false ends the transfer.
    std::function<bool(const char*, std::size_t)> sink;
    bool enough = false;                      // the sink needs nothing more
    bool writeFailed = false;                 // the sink could not keep a block
    const std::atomic<bool>* stop = nullptr;  // this transfer's own, if any
    KelTransferProgress* progress = nullptr;  // told how far it got, if any
    std::string failure;                      // why get failed, for the user
};

namespace {

// Bridges curl's C callback to the transfer's sink. A refused block of zero bytes returns 1,
// because 0 would equal n and mean success. curl ends a refused transfer with CURLE_WRITE_ERROR,
// which get then sorts out.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<KelInternetSession::Transfer*>(user);
    const std::size_t n = size * count;
    if (!transfer->sink(data, n)) return n == 0 ? 1 : 0;  // anything but n stops curl
    return n;
}

// Called by curl while a transfer runs, also while it waits for bytes.
int progress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const KelInternetSession::Transfer*>(user);
    // curl counts in signed numbers, which are raised to at least 0 here. An expected size of 0
    // means that it is not known, and the dialog then shows a moving bar.
    if (transfer->progress) {
        transfer->progress->received =
            static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0));
        transfer->progress->expected =
            static_cast<std::uint64_t>(std::max<curl_off_t>(expected, 0));
    }
    // A result other than 0 makes curl abort the transfer, which is how a cancel reaches one that
    // is still waiting for data.
    const bool stop = transfer->stop && transfer->stop->load();
    return stop ? 1 : 0;
}

// The name of a download's file until it is whole.
constexpr const char* kDownloadPrefix = ".download-";

// Puts one slash between the parts whether or not the home folder ends in one: "/home/u" and
// "/home/u/" both give "/home/u/web/tmp".
std::string downloadFolder() {
    const std::string home = KelApplication::instance(0)->getHomeDir();
    return (home.empty() || home.back() != '/' ? home + "/" : home) + "web/tmp";
}

// write may take only part of a block, so the loop goes on with the rest. A call interrupted by a
// signal is repeated; any other error gives up.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Moves from to to unless to exists; false with errno EEXIST when it does.
bool moveNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step, so no other program can create the target in
    // between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors stand for a missing flag or system call. Others, EEXIST above all, go back
    // to the caller, who reads errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

KelInternetSession::KelInternetSession() = default;

// No transfer may still be running here, as it would be using the handle.
KelInternetSession::~KelInternetSession() {
    if (handle) curl_easy_cleanup(static_cast<CURL*>(handle));
}

// To be called between transfers: get passes the values to curl, and failureOf reads them again to
// word its message. The read limit covers a whole readUrl, while downloads bring their own total.
void KelInternetSession::setTimeouts(long connect, long stall, long read) {
    connectSeconds = connect;
    stallSeconds = stall;
    readSeconds = read;
}

// Creates the handle on first use. A failure is remembered in broken, so that later calls fail at
// once and the message is traced a single time for this session.
bool KelInternetSession::open() {
    if (handle) return true;
    if (broken) return false;
    // curl's global setup belongs to the process, not to one session. call_once also makes other
    // threads wait until globalOk has its value.
    static std::once_flag initialised;
    static bool globalOk = false;
    std::call_once(initialised,
                   [] { globalOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (globalOk) handle = curl_easy_init();
    if (!handle) {
        broken = true;
        failureTrace() << "Cannot create the internet session." << endl;
        return false;
    }
    return true;
}

// Blocks until curl is done, delivering the body to transfer.sink piece by piece. When curl fails,
// transfer.failure gets a text for the user. totalSeconds limits the whole transfer, and 0 means
// no such limit.
bool KelInternetSession::get(const std::string& url, Transfer& transfer, long totalSeconds) {
    QyTraceScope trace("KelInternetSession::get", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << kelShownUrl(url) << "\" " << endl;
    // Taken before open, because creating the handle, setting its options and using it must not
    // mix with another thread's transfer.
    std::lock_guard<std::mutex> oneAtATime(transferring);
    if (!open()) return false;
    CURL* curl = static_cast<CURL*>(handle);
    // Clears the options of the transfer before, while the handle keeps its open connections for
    // reuse.
    curl_easy_reset(curl);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZO-RAK/1.0");
    // Redirects are followed below, so they are held to the same schemes as the first address.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which does not go together with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An error page is not the resource.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    // Less than 1 byte per second over stallSeconds counts as a stalled transfer, however much of
    // the total time is left.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalSeconds);
    // Despite its name this 0 switches the callback on; without it neither the progress nor the
    // stop flag would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives this call, but the buffer and the transfer don't, so it must not keep
    // pointing at them.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    if (rc == CURLE_OK) return true;
    // readUrl ends a transfer on purpose once it has enough, which curl reports as a write error.
    if (rc == CURLE_WRITE_ERROR && transfer.enough && !transfer.writeFailed) return true;
    *QYIO::out() << "Cannot read " << kelShownUrl(url) << ": "
                 << (error[0] ? error : curl_easy_strerror(rc)) << endl;
    transfer.failure = failureOf(curl, rc, error, totalSeconds);
    return false;
}

// Puts a curl failure into words for the user. It asks the handle about the last transfer, so it
// has to run before the handle is reset or used again.
std::string KelInternetSession::failureOf(void* handle, int code, const char* error,
                                          long totalSeconds) const {
    CURL* curl = static_cast<CURL*>(handle);
    const auto seconds = [](long n) { return std::to_string(n) + " s"; };
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR: {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            return "the server answered with status " + std::to_string(status);
        }
        case CURLE_COULDNT_CONNECT: {
            // Stays 0 when curl knows of no system error, and the text then goes without its
            // parentheses.
            long os = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os);
            if (os == ECONNREFUSED) return "the server refused the connection";
            return "no connection to the server" +
                   (os != 0 ? " (" + std::string(std::strerror(static_cast<int>(os))) + ")"
                            : std::string());
        }
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the server's name is not known";
        case CURLE_OPERATION_TIMEDOUT: {
            // Three limits end in the same code. A connect time of 0 means that no connection came
            // about, a total time near the limit means that totalSeconds ran out, and what remains
            // is the stall limit. With a limit of 30 s, 29.6 s elapsed counts as the total, since
            // 29600000 + 500000 microseconds exceed 30000000.
            curl_off_t connected = 0;
            curl_off_t elapsed = 0;
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
            curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &elapsed);
            if (connected == 0) return "no answer from the server in " + seconds(connectSeconds);
            // curl looks at its limits a little late, never early.
            if (totalSeconds > 0 && elapsed + 500000 >= curl_off_t(totalSeconds) * 1000000)
                return "not done in " + seconds(totalSeconds);
            return "nothing came from the server for " + seconds(stallSeconds);
        }
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            return "the connection ended before the whole file came";
        case CURLE_TOO_MANY_REDIRECTS:
            return "the server sent it on too many times";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "it was sent on to an address that is not http or https";
        default:
            // The text curl left in the buffer is more exact than the general one for the code,
            // but it may be empty.
            return error && error[0] ? std::string(error)
                                     : std::string(curl_easy_strerror(static_cast<CURLcode>(code)));
    }
}

// For callers without a way to cancel: the flag passed on is never set.
std::string KelInternetSession::readUrl(const std::string& url, std::size_t maxBytes) {
    static const std::atomic<bool> never{false};
    return readUrl(url, maxBytes, never);
}

// Reads at most maxBytes into memory and cuts off the rest without an error. A transfer that fails
// gives an empty string, even when part of the body has come.
std::string KelInternetSession::readUrl(const std::string& url, std::size_t maxBytes,
                                        const std::atomic<bool>& stop) {
    QyTraceScope trace("KelInternetSession::readUrl", __FILE__, __LINE__, QyLevel::DEBUG);
    std::string text;
    if (maxBytes == 0) return text;
    Transfer transfer;
    transfer.stop = &stop;
    // With maxBytes 63 and 60 bytes held, a block of 10 adds 3, sets enough and ends the transfer.
    // The subtraction cannot go below zero, since the text never grows past maxBytes.
    transfer.sink = [&](const char* data, std::size_t size) {
        text.append(data, std::min(size, maxBytes - text.size()));
        transfer.enough = text.size() >= maxBytes;
        return !transfer.enough;
    };
    if (!get(url, transfer, readSeconds)) return std::string();
    return text;
}

// Writes the body into a temporary file and moves it to its final name only after the transfer has
// succeeded. Returns the path, or an empty string with the reason in failure; after a cancelled
// transfer the reason stays empty. It blocks the calling thread, so the window's thread reaches it
// through a task.
std::string KelInternetSession::downloadUrl(const std::string& url, long totalSeconds,
                                            const std::atomic<bool>& stop,
                                            KelTransferProgress* progress, std::string* failure) {
    QyTraceScope trace("KelInternetSession::downloadUrl", __FILE__, __LINE__, QyLevel::DEBUG);
    std::string ignored;
    // Lets the code below write the reason without asking whether the caller wants it.
    std::string& why = failure ? *failure : ignored;
    why.clear();
    const std::string name = kelDownloadFileName(url);
    if (name.empty()) {
        *QYIO::out() << "No file name in " << kelShownUrl(url) << endl;
        why = "the address names no file";
        return std::string();
    }
    const std::string folder = downloadFolder();
    std::error_code ec;
    // An error here is not looked at: without the folder, mkostemp fails next and reports it.
    std::filesystem::create_directories(folder, ec);
    // Placed beside the target, because a rename works only within one file system.
    std::string temp = folder + "/" + kDownloadPrefix + "XXXXXX";
    // mkostemp replaces the X's in temp with a unique ending. O_CLOEXEC keeps a program started
    // meanwhile from inheriting the descriptor, and with it the lock taken below.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot write into " + folder + " (" + std::strerror(errno) + ")";
        failureTrace() << "Cannot write into " << folder << ": " << std::strerror(errno) << endl;
        return std::string();
    }
    // Held until the file has its name: the next start removes the file of
    // a killed download, never that of one still running.
    ::flock(fd, LOCK_EX | LOCK_NB);
    Transfer transfer;
    transfer.stop = &stop;
    transfer.progress = progress;
    std::uint64_t written = 0;
    bool tooLarge = false;
    // Compared by subtraction, since written never exceeds the limit while written + size could
    // overflow. With a limit of 100 and 90 written, a block of 10 passes and one of 11 ends the
    // transfer.
    transfer.sink = [&](const char* data, std::size_t size) {
        // An endless body would fill the disk.
        if (size > downloadLimit - written) {
            tooLarge = true;
            return false;
        }
        written += size;
        if (writeAll(fd, data, size)) return true;
        transfer.writeFailed = true;
        return false;
    };
    // A stop set just after the last block still counts as a cancel.
    const bool ok = get(url, transfer, totalSeconds) && !stop;
    // Removes the temporary file while its lock is still held, then closes the descriptor. The
    // empty string is the result for the caller.
    const auto drop = [&] {
        ::unlink(temp.c_str());
        ::close(fd);
        return std::string();
    };
    if (!ok) {
        // The cancel is asked first, since it makes get fail too and is nothing to report. The two
        // flags come before transfer.failure because curl would call both cases a mere write
        // error.
        if (stop) {
            *QYIO::out() << "The download of " << kelShownUrl(url) << " was cancelled" << endl;
        } else if (tooLarge) {
            why = "it is larger than " + std::to_string(downloadLimit) + " bytes";
            failureTrace() << "The download of " << kelShownUrl(url) << " is larger than "
                           << downloadLimit << " bytes" << endl;
        } else if (transfer.writeFailed) {
            why = "cannot write into " + folder;
            failureTrace() << "Cannot write the download of " << url << " into " << folder << endl;
        } else {
            why = transfer.failure;
        }
        return drop();
    }
    // Another file of that name stays: the copy takes the next free name.
    const std::size_t dot = name.rfind('.');
    // "map.tar.gz" splits at its last dot, so its first copy is "map.tar (1).gz". A name such as
    // ".map" counts as having no extension and becomes ".map (1)".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    // Tries the plain name, then the numbers 1 to 999. Another program may take a name at any
    // moment, so each try is the move itself instead of a look beforehand.
    for (int n = 0; n < 1000; ++n) {
        const std::string target =
            folder + "/" + (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension);
        if (moveNoReplace(temp, target)) {
            // A file whose last blocks could not be written is no download.
            if (::close(fd) != 0) {
                why = "cannot write into " + folder;
                failureTrace() << "Cannot write the download of " << url << " into " << folder
                               << endl;
                ::unlink(target.c_str());
                return std::string();
            }
            *QYIO::out() << "Downloaded " << kelShownUrl(url) << " to " << target << endl;
            return target;
        }
        // A taken name leads to the next number; another error would hardly go away with a
        // different name.
        if (errno != EEXIST) break;
    }
    why = "cannot keep it in " + folder;
    failureTrace() << "Cannot keep the download of " << url << " in " << folder << endl;
    return drop();
}

void kelRemoveDownloadLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // The names are collected first and the files removed after closedir, because a listing is not
    // reliable while its folder changes.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kDownloadPrefix, 0) == 0) names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string file = folder + "/" + name;
        if (QySafeFile::removeUnlocked(file))
            *QYIO::out() << "Removed " << file << ", left by a download that did not end" << endl;
    }
}

// --------------------------------------------------------- update check

std::string kelTrimVersion(const std::string& text) {
    // Also strips vertical tabs and form feeds, which trim above leaves in place.
    const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

namespace {

// Empty text is no number; kelCompareVersions deals with empty parts itself.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Works on the text, so a number of any length cannot overflow. Without leading zeros the longer
// number is the larger: "10" beats "9" by length, and "007" equals "7". Both arguments must have
// passed allDigits.
int compareNumbers(std::string a, std::string b) {
    a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Unlike splitList it keeps empty parts, so that positions stay aligned: "1..2" gives "1", "" and
// "2". Even an empty version has one part.
std::vector<std::string> versionParts(const std::string& version) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : version) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

// Gives -1, 0 or 1 as a is older than, equal to or newer than b. The first part that differs
// decides: "1.10" is newer than "1.9", because 10 is more than 9.
int kelCompareVersions(const std::string& a, const std::string& b) {
    const std::vector<std::string> pa = versionParts(a);
    const std::vector<std::string> pb = versionParts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        std::string x = i < pa.size() ? pa[i] : std::string();
        std::string y = i < pb.size() ? pb[i] : std::string();
        // A missing or empty part counts as 0 beside a number, so "1.2" equals "1.2.0".
        if (x.empty() && allDigits(y)) x = "0";
        if (y.empty() && allDigits(x)) y = "0";
        int order;
        // Unless both parts are numbers, they are compared as plain text.
        if (allDigits(x) && allDigits(y))
            order = compareNumbers(x, y);
        else
            order = x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        if (order != 0) return order;
    }
    return 0;
}

// Accepts groups of digits joined by single dots: "2.10" passes, while "2.", ".2" and "2..1" fail
// because no digit stands before a dot or the end. The whole text and each group also have a
// maximum length.
bool kelIsVersion(const std::string& text) {
    if (text.empty() || text.size() > kMaxVersionLength) return false;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > kMaxVersionPartLength) return false;
        } else {
            return false;
        }
    }
    return digits > 0;
}

namespace {

// Work done beside the window's thread. The window waits for it only while
// the user lets it: after Cancel the work is told to stop, ends on its own
// and what it brings is dropped.
struct BesideWindow {
    // Set on the window's thread and read by the worker and by curl's callback, hence atomic.
    std::atomic<bool> cancelled{false};
    KelTransferProgress progress;
    QDialog* dialog = nullptr;  // touched on the window's thread only
};

// One transfer through the session at a time: a session need not serve two
// threads.
std::mutex& sessionInUse() {
    // One lock for all tasks of the process. A task started after a cancel may have to wait here
    // until the cancelled one has wound up.
    static std::mutex lock;
    return lock;
}

// Runs the work and hands the window the end of it.
class KelBesideWindowTask : public NoxThread {
public:
    KelBesideWindowTask(std::function<void(BesideWindow&)> work,
                        std::shared_ptr<BesideWindow> shared)
        : work(std::move(work)), shared(std::move(shared)) {}
    // Runs on the task's own thread. What the work throws ends here unless qyRethrowThreadExit
    // passes it on, and the dialog is accepted all the same, so the caller learns of a failure
    // from the empty result.
    void begin() override {
        try {
            std::lock_guard<std::mutex> inUse(sessionInUse());
            // Cancelled before its turn: not done at all.
            if (!shared->cancelled) work(*shared);
        } catch (...) {
            qyRethrowThreadExit();
        }
        // The dialog is looked at on its own thread, where it may be gone.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [shared = shared] {
                    // Null once runBesideWindow has returned; the lambda's own copy of shared
                    // keeps the state alive until then.
                    if (shared->dialog) shared->dialog->accept();
                },
                Qt::QueuedConnection);
    }
    // Only asks the work to stop. The task must still be kept until its thread has ended.
    void cancel() { shared->cancelled = true; }

private:
    std::function<void(BesideWindow&)> work;
    std::shared_ptr<BesideWindow> shared;
};

// The tasks started, kept until they have ended; window thread only.
std::list<std::unique_ptr<KelBesideWindowTask>>& besideTasks() {
    // A cancelled task stays in this list after its dialog is gone, until a later runBesideWindow
    // finds it stopped or kelEndWebTransfers has waited for it.
    static std::list<std::unique_ptr<KelBesideWindowTask>> tasks;
    return tasks;
}

QString sizeText(std::uint64_t bytes) {
    return QLocale::system().formattedDataSize(static_cast<qint64>(bytes), 1,
                                               QLocale::DataSizeTraditionalFormat);
}

// Runs the work while the window keeps painting and a modal dialog shows the
// text, the bytes received when progress is wanted, and Cancel; false when
// the user cancelled.
bool runBesideWindow(QWidget* owner, const QString& name, const QString& text, bool withProgress,
                     std::function<void(BesideWindow&)> work) {
    // Deletes the tasks of earlier calls that have ended since.
    besideTasks().remove_if([](const auto& task) { return task->isStopped(); });
    QDialog dialog(owner);
    dialog.setObjectName(name);
    QVBoxLayout* layout = kelBesideDialogLayout(dialog, text);
    // Shared with the task, which may outlive this call and its dialog.
    auto shared = std::make_shared<BesideWindow>();
    QTimer* ticks = nullptr;
    if (withProgress) {
        auto* bar = new QProgressBar(&dialog);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setRange(0, 0);  // moving until the size is known
        // A moving bar shows no text: the bytes go beside it.
        bar->setTextVisible(false);
        layout->addWidget(bar);
        auto* received = new QLabel(&dialog);
        received->setObjectName(QStringLiteral("received"));
        received->setTextFormat(Qt::PlainText);
        layout->addWidget(received);
        ticks = new QTimer(&dialog);
        // Polls the counts that curl's callback leaves, so that the worker touches no widget. The
        // timer, the bar and the label belong to the dialog and end with it.
        QObject::connect(ticks, &QTimer::timeout, bar, [bar, received, shared] {
            const std::uint64_t got = shared->progress.received;
            const std::uint64_t expected = shared->progress.expected;
            // With a known size the bar runs in thousandths: 512 of 2048 bytes give 512 * 1000 /
            // 2048 = 250. When the size is unknown, or more has come than was announced, the bar
            // just moves.
            if (expected > 0 && got <= expected) {
                bar->setRange(0, 1000);
                bar->setValue(static_cast<int>(got * 1000 / expected));
                received->setText(sizeText(got) + QStringLiteral(" of ") + sizeText(expected));
            } else if (got > 0) {
                bar->setRange(0, 0);
                received->setText(sizeText(got));
            }
        });
        ticks->start(200);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("2"));
    // Rejecting ends exec below with a result other than Accepted, which counts as a cancel.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(cancel);
    // Set before the task starts, because the end of the task looks for the dialog. The accept is
    // queued and runs in the event loop of exec, so even a task that ends at once closes the
    // dialog.
    shared->dialog = &dialog;
    besideTasks().push_back(std::make_unique<KelBesideWindowTask>(std::move(work), shared));
    KelBesideWindowTask& task = *besideTasks().back();
    task.start();
    // A busy cursor of the caller would hide that Cancel can be clicked.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const bool done = dialog.exec() == QDialog::Accepted;
    QGuiApplication::restoreOverrideCursor();
    // The dialog is destroyed on return; an accept still in the queue finds null and does nothing.
    shared->dialog = nullptr;
    if (!done) task.cancel();
    return done;
}

// The reply, read beside the window; false when the user cancelled.
bool readVersionWithoutBlocking(AbstractKelInternetSession& session, const std::string& url,
                                QWidget* owner, std::string& reply) {
    // On the heap, because a cancelled task may write it after this function has returned.
    auto text = std::make_shared<std::string>();
    // The task holds the session by reference, so the session has to outlive it even after a
    // cancel. Only a KelInternetSession takes the stop flag; another implementation reads to its
    // end, and its reply is dropped.
    const bool done =
        runBesideWindow(owner, QStringLiteral("updatecheck"),
                        QStringLiteral("Asking the ZO-RAK website for the latest version..."),
                        false, [&session, url, text](BesideWindow& read) {
                            if (auto* ours = dynamic_cast<KelInternetSession*>(&session))
                                *text = ours->readUrl(url, 63, read.cancelled);
                            else
                                *text = session.readUrl(url, 63);
                        });
    // After a cancel the text is left alone, since the worker may still be writing it.
    if (done) reply = *text;
    return done;
}

// What a download beside the window ends with. The file of a download that
// the window no longer waits for is removed by whichever side comes last.
struct DownloadEnd {
    // Guards the fields below. Whichever thread takes it second sees what the first one decided
    // and acts on that.
    std::mutex lock;
    std::string path;
    std::string failure;
    bool finished = false;
    bool abandoned = false;
};

// Also false without a QApplication, where no dialog could be shown.
bool onTheWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<const QApplication*>(app) && QThread::currentThread() == app->thread();
}

// How the last download of this thread ended, for its caller's report.
thread_local bool t_downloadCancelled = false;
// Kept per thread, so that a download on one thread does not overwrite the outcome another thread
// has yet to ask for.
thread_local std::string t_downloadFailure;

}  // namespace

// Has to be asked on the thread that called downloadUrl, before that thread's next download resets
// it.
bool KelInternetSession::downloadCancelled() const {
    return t_downloadCancelled;
}

std::string KelInternetSession::downloadFailure() const {
    return t_downloadFailure;
}

// Off the window's thread the transfer simply blocks the caller, without a dialog or a way to
// cancel. On the window's thread it runs beside a progress dialog, and DownloadEnd settles which
// side removes an unwanted file.
std::string KelInternetSession::downloadUrl(const std::string& url) {
    const long seconds = CKel3App::getDownloadSeconds();
    t_downloadCancelled = false;
    t_downloadFailure.clear();
    if (!onTheWindowThread()) {
        static const std::atomic<bool> never{false};
        return downloadUrl(url, seconds, never, nullptr, &t_downloadFailure);
    }
    auto end = std::make_shared<DownloadEnd>();
    const bool done = runBesideWindow(
        QApplication::activeWindow(), QStringLiteral("download"),
        QStringLiteral("Downloading %1...").arg(QString::fromStdString(kelShownUrl(url))), true,
        [this, url, seconds, end](BesideWindow& download) {
            std::string failure;
            const std::string path =
                downloadUrl(url, seconds, download.cancelled, &download.progress, &failure);
            // Taken after the transfer, not around it, so that a cancel does not make the window
            // wait for the network.
            std::lock_guard<std::mutex> ending(end->lock);
            end->finished = true;
            end->failure = failure;
            // The window has already returned an empty path, so nobody would learn of this file.
            if (end->abandoned) {
                if (!path.empty()) ::unlink(path.c_str());
            } else {
                end->path = path;
            }
        });
    // Needed after a cancel too, as the worker may be storing its result at this moment.
    std::lock_guard<std::mutex> ending(end->lock);
    if (done) {
        if (end->path.empty()) t_downloadFailure = end->failure;
        return end->path;
    }
    *QYIO::out() << "The download of " << kelShownUrl(url) << " was cancelled." << endl;
    t_downloadCancelled = true;
    end->abandoned = true;
    // The worker finished before abandoned was set, so its file is removed here. Otherwise it will
    // find the flag set and remove the file itself.
    if (end->finished && !end->path.empty()) ::unlink(end->path.c_str());
    return std::string();
}

// The update check: the published version against the installed one.
void CKel3App::OnHelpCheckUpdates() {
    QyTraceScope trace("CKel3App::OnHelpCheckUpdates", __FILE__, __LINE__, QyLevel::DEBUG);
    const std::string site = getSiteAddress();
    AbstractKelInternetSession* session = model().getInternetSession();
    if (!session) return;
    std::string reply;
    if (!readVersionWithoutBlocking(*session, site + "/zo-rak/download/timeline_version.txt",
                                    mainWindow(), reply)) {
        *QYIO::out() << "The update check was cancelled." << endl;
        return;
    }
    // The published text may end in a line end or blanks; it is compared and
    // shown without them.
    const std::string latest = kelTrimVersion(reply);
    // A failed read and an empty answer both arrive as an empty string, so one message covers
    // them.
    if (latest.empty()) {
        KelMessenger::instance()->error("Cannot access ZO-RAK website: " + site +
                                        "/zo-rak\nTry latter on.");
        return;
    }
    // Whatever else the site answers is not shown nor compared.
    if (!kelIsVersion(latest)) {
        KelMessenger::instance()->error("ZO-RAK website " + site +
                                        "/zo-rak did not answer with a version number.\nTry "
                                        "latter on.");
        return;
    }
    // An installed version that is not known is treated as outdated, so the download is offered.
    const std::string installed = kelTrimVersion(KelProfile::getString("version").toStdString());
    if (installed.empty() || kelCompareVersions(latest, installed) > 0) {
        if (KelMessenger::instance()->ask(
                "A newer version is available on ZO-RAK website: " + latest +
                ".\nDo you want to download latest version now?"))
            model().getNavigation(0)->navigate(site + "/zo-rak/uk/timeline/zorak.html");
        return;
    }
    KelMessenger::instance()->message("No newer version available.");
}

// The maker's pages in the browser that the "ext-browser" setting chooses.
void CKel3App::OnHelpVisit() {
    model().getNavigation(0)->navigate(getSiteAddress() + "/zo-rak");
}

void CKel3App::OnEditSearchDatabase() {
    model().getNavigation(0)->navigate(getSiteAddress() + "/cgi-bin/search");
}

void CKel3App::OnBrowseWorldMaps() {
    model().getNavigation(0)->navigate(getSiteAddress() + "/zo-rak/maps/geo.html");
}

// To be called on the window's thread while the sessions still exist. All tasks are told to stop
// before the first wait, so that they wind up side by side instead of one after the other. A task
// still waiting for its turn then skips its work.
void kelEndWebTransfers() {
    for (const auto& task : besideTasks())
        task->cancel();
    for (const auto& task : besideTasks())
        while (!task->isStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The tasks may be deleted only now that their threads have ended.
    besideTasks().clear();
}
