/*
 * Keeps named text preferences with their change listeners, and provides the stream the framework
 * logs to. setPreference stores a value under the mutex, then fireChange calls the listeners with
 * the mutex released; reading the preference file fills the same map without calling any. The log
 * is separate from the preferences: openNoxLog puts a large buffer between noxLog and the file,
 * and flushes, batch ends, process exit and fatal signals write it out. Until a log is opened, and
 * again after it is closed, noxLog gives the standard output.
 */
#include "noxcore/noxenv.h"

#include "noxcore/noxerr.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qystring.h"
#include "qycore/qyvalue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const kPreferenceFile = "conf/pref.ini";

using Lock = std::lock_guard<std::mutex>;
using IoLock = std::lock_guard<std::recursive_mutex>;

// The arguments of a traced operation, as name="value" pairs on one line.
void traceArgs(std::initializer_list<std::pair<const char*, std::string>> args) {
    // Held over the whole loop, so that other threads using this lock cannot put output between
    // the pairs.
    IoLock io(QYIO::mutex());
    for (const auto& [name, value] : args)
        *QYIO::out() << name << "=" << quote(value) << " ";
    *QYIO::out() << endl;
}

}  // namespace

NoxEnviron::~NoxEnviron() {
    clearPreferences();
    clearAllChangeListener();
}

const std::string& NoxEnviron::getSeparator() {
    static const std::string separator = "/";
    return separator;
}

const std::string& NoxEnviron::getEmptyName() {
    static const std::string name = "<empty>";
    return name;
}

const NoxPath& NoxEnviron::getViewsDir() {
    static const NoxPath views(toNativePath("./conf/views"));
    return views;
}

std::string NoxEnviron::getPropertyFileName(const std::string& baseName) {
    return baseName + ".prp";
}

// A preference with a sub-name lives in the same map under a combined key: "view" and "left" give
// "view[left]". Listeners and the preference file see that full key.
std::string NoxEnviron::makeKey(const std::string& name, const std::string& subName) {
    return name + "[" + subName + "]";
}

bool NoxEnviron::hasPreferenceKey(const std::string& key) const {
    Lock g(m_mutex);
    return m_preferences.count(key) != 0;
}

bool NoxEnviron::hasPreference(const std::string& name, const std::string& subName) const {
    return hasPreferenceKey(makeKey(name, subName));
}

// A missing preference and one set to empty text both give an empty string; hasPreferenceKey tells
// them apart.
std::string NoxEnviron::getPreference(const std::string& name) const {
    Lock g(m_mutex);
    const auto it = m_preferences.find(name);
    return it == m_preferences.end() ? std::string() : it->second;
}

// A missing preference is converted like an empty text; no separate default is applied.
bool NoxEnviron::getBoolPreference(const std::string& name) const {
    return QyValue(getPreference(name)).toBool();
}

long NoxEnviron::getLongPreference(const std::string& name) const {
    return QyValue(getPreference(name)).toLong();
}

void NoxEnviron::setPreference(const std::string& name, const std::string& text) {
    QyTraceScope scope("NoxEnviron::setPreference", __FILE__, __LINE__, QyLevel::INTERNAL0);
    traceArgs({{"id", name}, {"value", text}});
    if (name.empty()) {
        NoxErrorLine() << "Null preference id";
        return;
    }
    {
        Lock g(m_mutex);
        m_preferences[name] = text;
    }
    // Fired after the value is stored and the mutex released, so a listener that reads the
    // preference sees the new text. There is no comparison with the old value: setting the same
    // text again calls the listeners again.
    fireChange(name, text);
}

void NoxEnviron::setPreference(const std::string& name, bool value) {
    QyTraceScope scope("NoxEnviron::setPreference", __FILE__, __LINE__, QyLevel::APP0);
    traceArgs({{"id", name}, {"value", value ? "true" : "false"}});
    // Stored in the text form QyValue gives, which getBoolPreference turns back through QyValue.
    setPreference(name, QyValue(value).toString());
}

bool NoxEnviron::getPreferenceSeq(const std::string& name, const std::string& subName,
                                  std::list<std::string>& items) const {
    QyTraceScope scope("NoxEnviron::getPreferenceSeq", __FILE__, __LINE__, QyLevel::INTERNAL3);
    traceArgs({{"id", name}, {"key", subName}});
    // Emptied before the look-up, so a caller that gets false is not left with items of an earlier
    // call.
    items.clear();
    const std::string key = makeKey(name, subName);
    std::string text;
    {
        Lock g(m_mutex);
        const auto it = m_preferences.find(key);
        if (it == m_preferences.end()) return false;
        text = it->second;
    }
    // Empty items are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty item.
    // A false return therefore means that there is no such key, not that the sequence is empty.
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        items.push_back(
            text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return true;
}

void NoxEnviron::setPreferenceSeq(const std::string& name, const std::string& subName,
                                  const std::list<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += '|';
        text += item;
    }
    // Goes through setPreference, so the listeners of the combined key are told, with the joined
    // text.
    setPreference(makeKey(name, subName), text);
}

void NoxEnviron::clearPreferences() {
    QyTraceScope scope("NoxEnviron::clearPreferences", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Only the values go. Listeners stay registered and are not called.
    Lock g(m_mutex);
    m_preferences.clear();
}

void NoxEnviron::readPreferences(std::istream& in) {
    // A line is a name, blanks and the value between the first and the last
    // double quote; a line is read whole, whatever its length.
    std::string line;
    while (std::getline(in, line)) {
        size_t p = 0;
        while (p < line.size() && isWhiteSpace(line[p]))
            ++p;
        // Blank lines are passed over.
        if (p == line.size()) continue;
        size_t e = p;
        while (e < line.size() && !isWhiteSpace(line[e]))
            ++e;
        const std::string name = line.substr(p, e - p);
        std::string value;
        // Quotes inside the value need no escape, because the search for the closing one starts at
        // the line's end: title "say "hi" now" gives say "hi" now.
        const size_t open = line.find('"', e);
        if (open == std::string::npos) {
            // An unquoted value is one word.
            size_t v = e;
            while (v < line.size() && isWhiteSpace(line[v]))
                ++v;
            size_t ve = v;
            while (ve < line.size() && !isWhiteSpace(line[ve]))
                ++ve;
            // The line "depth 3 x" gives "3". A name alone on its line gives an empty value, as v
            // and ve both stop at the line's end.
            value = line.substr(v, ve - v);
        } else {
            const size_t close = line.rfind('"');
            if (close == open) {
                NoxErrorLine() << "Missing ending quote in line: " << line;
                continue;
            }
            value = line.substr(open + 1, close - open - 1);
        }
        // Taken for each line, so a slow stream does not hold up other threads. A later line of
        // the same name replaces the earlier one, and names not in the stream keep their values.
        Lock g(m_mutex);
        m_preferences[name] = value;
    }
}

void NoxEnviron::writePreferences(std::ostream& out) const {
    std::map<std::string, std::string> copy;
    {
        // The map is copied so that the mutex is not held while the stream is written or errors
        // are reported.
        Lock g(m_mutex);
        copy = m_preferences;
    }
    for (const auto& [name, value] : copy) {
        bool nameOk = !name.empty();
        // The reader ends a name at the first blank, so a name with one would come back cut short
        // and its rest would be taken for part of the value.
        for (char c : name)
            if (isWhiteSpace(c) || c == '"') nameOk = false;
        if (!nameOk) {
            NoxErrorLine() << "Cannot save the preference with a blank or a quote in its name: "
                           << quote(name);
            continue;
        }
        // The reader works line by line: a value with a line end would come back as a broken line
        // followed by a false entry.
        if (value.find_first_of("\r\n") != std::string::npos) {
            NoxErrorLine() << "Cannot save the preference holding a line end: " << name;
            continue;
        }
        out << name << ' ' << quote(value) << '\n';
    }
}

// Says what stands at the path when it is not a plain file. Empty text means a regular file,
// reached through a link or not, or a path that stat cannot read; a missing file is thus left for
// the caller's open to report.
std::string NoxNotARegularFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}

void NoxEnviron::defaultPreferences() {
    QyTraceScope scope("NoxEnviron::defaultPreferences", __FILE__, __LINE__, QyLevel::APP1);
    // Asked before the file is opened, because opening a named pipe for reading would block until
    // some process opens it for writing.
    const std::string what = NoxNotARegularFile(toNativePath(kPreferenceFile));
    if (!what.empty()) {
        NoxErrorLine() << "Cannot read the preference file " << kPreferenceFile << ": it is "
                       << what << ".";
        return;
    }
    std::ifstream in(toNativePath(kPreferenceFile), std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine() << "Cannot open the preference file: " << kPreferenceFile;
        return;
    }
    readPreferences(in);
}

void NoxEnviron::savePreferences() {
    // Written beside the file and renamed over it, so a failed save leaves
    // the old file as it was.
    std::ostringstream out;
    writePreferences(out);
    std::string error;
    if (!QySafeFile::save(toNativePath(kPreferenceFile), out.str(), error)) {
        NoxErrorLine() << "Cannot save the preference file: " << kPreferenceFile << ": " << error;
    }
}

void NoxEnviron::addChangeListener(const std::string& name, NoxChangeListener listener) {
    QyTraceScope scope("NoxEnviron::addChangeListener", __FILE__, __LINE__, QyLevel::INTERNAL0);
    traceArgs({{"id", name}});
    Lock g(m_mutex);
    // Duplicates are kept: a listener added twice is called twice for each change and has to be
    // removed twice.
    m_listeners[name].push_back(listener);
}

void NoxEnviron::removeChangeListener(const std::string& name, NoxChangeListener listener) {
    QyTraceScope scope("NoxEnviron::removeChangeListener", __FILE__, __LINE__, QyLevel::INTERNAL0);
    traceArgs({{"id", name}});
    std::unique_lock<std::mutex> g(m_mutex);
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end()) {
        // Released before the error is reported, so that no logging is done under the preference
        // mutex.
        g.unlock();
        NoxErrorLine() << "No listener for preference.";
        return;
    }
    std::list<NoxChangeListener>& list = it->second;
    for (auto l = list.begin(); l != list.end(); ++l) {
        if (*l == listener) {
            // Removes one registration only. The loop must stop here, because erase makes the
            // iterator l invalid. A list that becomes empty stays in the map, and fireChange
            // treats it as having no listener.
            list.erase(l);
            break;
        }
    }
}

void NoxEnviron::clearAllChangeListener() {
    QyTraceScope scope("NoxEnviron::clearAllChangeListener", __FILE__, __LINE__,
                       QyLevel::INTERNAL0);
    Lock g(m_mutex);
    m_listeners.clear();
}

void NoxEnviron::fireChange(const std::string& name, const std::string& text) {
    QyTraceScope scope("NoxEnviron::fireChange", __FILE__, __LINE__, QyLevel::INTERNAL0);
    traceArgs({{"id", name}});
    std::list<NoxChangeListener> listeners;
    bool known;
    {
        Lock g(m_mutex);
        const auto it = m_listeners.find(name);
        known = it != m_listeners.end() && !it->second.empty();
        // The copy fixes who is called for this change: a listener removed by an earlier one in
        // the round still gets its call, and one added during it waits for the next change.
        if (known) listeners = it->second;
    }
    if (!known) {
        NoxErrorLine() << "No listener for preference.";
        return;
    }
    // Called outside the lock, so a listener may read or set preferences.
    for (NoxChangeListener listener : listeners) {
        try {
            // Each call has its own try, so a listener that throws does not keep the others from
            // being called or disturb the caller of setPreference.
            listener(text);
        } catch (const std::exception& e) {
            NoxErrorLine() << "Preference listener of " << name << " failed: " << e.what();
        } catch (...) {
            // Comes first because with glibc a thread's cancellation or exit also unwinds through
            // catch (...), and it must not be swallowed there.
            qyRethrowThreadExit();
            NoxErrorLine() << "Preference listener of " << name << " failed.";
        }
    }
}

void NoxEnviron::dump(std::ostream& os) const {
    Lock g(m_mutex);
    os << "------------------ pdir pool -----------------------" << '\n';
    os << "pref num: " << m_preferences.size() << '\n';
    int n = 0;
    for (const auto& [name, value] : m_preferences)
        os << ++n << ") name: " << quote(name) << ", value: " << quote(value) << '\n';
    os << "cgt lst num: " << m_listeners.size() << '\n';
    n = 0;
    for (const auto& [name, list] : m_listeners)
        os << ++n << ") listener: " << name << ", lst_count: " << list.size() << '\n';
    os << std::string(52, '-') << '\n';
}

// ------------------------------------------------------- framework log stream

namespace {

// The framework log file. A scan logs a line or more per file: the lines
// are held here and written when the buffer is full, at the end of each
// batch of records, at exit and when a fatal signal ends the process.
class NoxLogBuffer : public std::streambuf {
public:
    // Owns the descriptor from here on. It may be -1 for a file that could not be opened; nothing
    // is then written or closed.
    explicit NoxLogBuffer(int fd) : m_fd(fd) { setp(m_data, m_data + sizeof m_data); }
    ~NoxLogBuffer() override {
        drain();
        if (m_fd >= 0) ::close(m_fd);
    }
    NoxLogBuffer(const NoxLogBuffer&) = delete;
    NoxLogBuffer& operator=(const NoxLogBuffer&) = delete;

    // Writes what is held and starts the buffer again. The fatal signals
    // wait meanwhile: a handler run between a write and the count of what
    // it wrote would write those lines a second time.
    void drain() {
        // Spares the system calls below when nothing is held.
        if (pptr() == pbase()) return;
        sigset_t fatal, before;
        sigemptyset(&fatal);
        for (int sig : kFatalSignals)
            sigaddset(&fatal, sig);
        pthread_sigmask(SIG_BLOCK, &fatal, &before);
        writeHeld();
        // The pointers and the count start again together while the signals are blocked. If the
        // handler ran between the two lines, it would measure new lines against the old count.
        setp(m_data, m_data + sizeof m_data);
        m_written = 0;
        // Puts back the mask found before instead of unblocking, so a signal the caller had
        // blocked itself stays blocked.
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // Writes what is held and not yet written, and changes nothing else:
    // the fatal-signal handler calls it, and the code it interrupted may be
    // adding to the buffer. Takes no lock and allocates nothing.
    void writeHeld() {
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        while (m_written < held && m_fd >= 0) {
            const std::size_t from = m_written;
            // A write may take only a part. With 1000 bytes held and 600 taken, m_written becomes
            // 600 and the next turn writes the other 400. The count is stored after every write,
            // so a later call goes on from there.
            const ssize_t written = ::write(m_fd, pbase() + from, held - from);
            if (written < 0) {
                // Interrupted before anything was written; the same part is tried again.
                if (errno == EINTR) continue;
                m_written = held;  // lost, as the file cannot take them
                break;
            }
            m_written = from + static_cast<std::size_t>(written);
        }
    }

    // A forked child starts without its parent's lines, which the parent
    // writes itself.
    void forget() {
        setp(m_data, m_data + sizeof m_data);
        m_written = 0;
    }

    static constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM};

protected:
    // Called when the buffer has no room for c. After drain the whole buffer is free, so c can be
    // stored without another check. An end-of-file argument asks only for the draining, and the
    // answer must not be end-of-file, which would mean failure.
    int_type overflow(int_type c) override {
        drain();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        drain();
        // Reports success even if the file refused the lines: writeHeld counts them as lost, and
        // the stream goes on taking new ones.
        return 0;
    }

private:
    int m_fd;
    // How much of the held lines is in the file already.
    std::atomic<std::size_t> m_written{0};
    // Part of the object rather than allocated apart: 65536 bytes that the signal handler can
    // reach without touching the heap.
    char m_data[1 << 16];
};

// Null while no log file is open; the exit, fork and signal handlers test it before use.
NoxLogBuffer* g_logBuffer = nullptr;
std::ostream* g_logFile = nullptr;
std::ostream* g_log = nullptr;
std::atomic<int> g_batches{0};

constexpr auto& kFatalSignals = NoxLogBuffer::kFatalSignals;
// The action found for each signal, at the same index as in kFatalSignals; onFatalSignal relies on
// the two arrays running in step.
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

// Writes the held lines, then lets the signal take its former course.
void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (NoxLogBuffer* buffer = g_logBuffer) buffer->writeHeld();
    for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (kFatalSignals[i] != sig) continue;
        const struct sigaction& before = g_previous[i];
        // SA_SIGINFO tells which of the two handler fields is in use, so the flag has to be tested
        // before either is called.
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
            before.sa_sigaction(sig, info, context);
            return;
        }
        // A former handler of the plain kind gets the signal number only. With the default or
        // ignored action there is no function to call, so that action is installed again and the
        // signal raised anew, which lets the system end the process in its usual way.
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
            before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
            return;
        }
        ::sigaction(sig, &before, nullptr);
        ::raise(sig);
        return;
    }
}

void drainAtExit() {
    // Other threads may still be logging.
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    if (NoxLogBuffer* buffer = g_logBuffer) buffer->drain();
}

void forgetInChild() {
    if (NoxLogBuffer* buffer = g_logBuffer) buffer->forget();
}

// The static makes this run once, however often a log is opened. A second run would find
// onFatalSignal already installed and save it as the former action, and the handler would then
// call itself without end.
void watchEarlyEnds() {
    static const bool done = [] {
        // Made first, so that it is still there when drainAtExit runs.
        QYIO::mutex();
        std::atexit(drainAtExit);
        // The child has a copy of the parent's buffer; without this both would write the same
        // lines.
        pthread_atfork(nullptr, nullptr, forgetInChild);
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        // SA_NODEFER leaves the signal unblocked inside the handler, so the raise there takes
        // effect at once.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
            ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
        return true;
    }();
    (void)done;
}

}  // namespace

// The stream can change when a log is opened or closed, so a caller should ask again rather than
// keep the reference.
std::ostream& noxLog() {
    return g_log ? *g_log : std::cout;
}

void openNoxLog(const std::string& fileName) {
    // Writes out and closes a log that is still open, so opening the same name again cannot lose
    // held lines to a later write; the file itself then starts empty.
    closeNoxLog();
    watchEarlyEnds();
    // O_CLOEXEC keeps the log file from staying open in programs the process starts.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    g_logBuffer = new NoxLogBuffer(fd);
    g_logFile = new std::ostream(g_logBuffer);
    // A file that cannot be opened drops what is written to it.
    if (fd < 0) g_logFile->setstate(std::ios::badbit);
    g_log = g_logFile;
}

void closeNoxLog() {
    if (g_logFile) {
        g_log = &std::cout;
        NoxLogBuffer* buffer = g_logBuffer;
        // Cleared before the deletion, so the signal handler does not find a buffer that is being
        // destroyed.
        g_logBuffer = nullptr;
        // The stream does not own its buffer, so both are deleted, the stream first because it
        // points to the buffer. The buffer's destructor writes the remaining lines and closes the
        // file.
        delete g_logFile;
        delete buffer;
        g_logFile = nullptr;
    }
    g_log = &std::cout;
}

void flushNoxLog() {
    // The flush ends in drain, which resets the buffer, so threads that log under this lock must
    // not add lines meanwhile.
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    noxLog().flush();
}

bool inNoxLogBatch() {
    return g_batches.load(std::memory_order_relaxed) > 0;
}

NoxLogBatch::NoxLogBatch() {
    // A count rather than a flag, as batches may nest or run in several threads: when one of two
    // ends, the count is 1 and inNoxLogBatch still says true. Relaxed order is enough, because the
    // count guards no other data.
    g_batches.fetch_add(1, std::memory_order_relaxed);
}

NoxLogBatch::~NoxLogBatch() {
    g_batches.fetch_sub(1, std::memory_order_relaxed);
    // Runs at the end of each batch, an inner one too, and also when an exception leaves the
    // batch's scope.
    flushNoxLog();
}
