/*
 * Gives the process its output, error and log streams and writes indented trace lines. QYIO::out,
 * err and log create the streams on first use; a write then passes the enabled check, takes the
 * one recursive lock and goes to the std::ostream that the QyTracer holds. endl also counts lines,
 * which drives the rotation of a circular file. Each insertion locks for itself, so a caller that
 * wants a whole line unbroken holds QYIO::mutex() around it. After close, the next use sets the
 * streams up anew.
 */
#include "qycore/qyio.h"

#include "qycore/qydate.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Recursive because locked code locks again: tracePosition holds it while each of its insertions
// takes it, and init writes trace lines under it.
std::recursive_mutex& ioMutex() {
    // Never destroyed: streams may still write from static destructors.
    static auto* m = new std::recursive_mutex;
    return *m;
}

// One count for the whole process: open scopes of other threads deepen the indent too.
std::atomic<int> g_depth{0};

// The pointers are atomic so that ensure can read them without the lock; the other members are
// used under ioMutex(). out and err may point to the same stream.
struct QyioState {
    std::atomic<QyOstream*> out{nullptr};
    std::atomic<QyOstream*> err{nullptr};
    std::atomic<QyOstream*> log{nullptr};
    bool useStdStream = false;
    bool errIsOut = false;
    bool initialised = false;
    std::vector<std::unique_ptr<std::ofstream>> files;
};

QyioState& state() {
    // Never destroyed, so that late traces still find their streams; the
    // closer below closes the files at exit.
    static auto* s = new QyioState;
    return *s;
}

struct QyioCloser {
    ~QyioCloser() { QYIO::close(); }
} g_closer;

std::ofstream* openFile(const std::string& name) {
    auto f = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::trunc);
    std::ofstream* p = f.get();
    state().files.push_back(std::move(f));
    return p;
}

// Once the pointer is set, no lock is taken. It is tested again under the lock, since another
// thread may have run init while this one waited; the acquire load pairs with the release stores
// there.
QyOstream* ensure(std::atomic<QyOstream*>& p) {
    QyOstream* s = p.load(std::memory_order_acquire);
    if (s) return s;
    Guard g(ioMutex());
    if (!p.load(std::memory_order_relaxed)) QYIO::init(true, true, "", "", "", false);
    return p.load(std::memory_order_acquire);
}

}  // namespace

int levelFromName(const std::string& name) {
    static const struct {
        const char* name;
        int level;
    } table[] = {{"SILENT", 0},     {"ERROR", 1},      {"WARNING", 2},    {"APP0", 10},
                 {"APP1", 11},      {"INTERNAL0", 20}, {"INTERNAL1", 21}, {"INTERNAL2", 22},
                 {"INTERNAL3", 23}, {"DEBUG", 100}};
    for (const auto& e : table)
        if (name == e.name) return e.level;
    return 0;
}

// ---------------------------------------------------------------- QyTracer

QyTracer::QyTracer() : stream_(&std::cout) {}

QyTracer::~QyTracer() {
    dropOwned();
}

void QyTracer::dropOwned() {
    if (owned_) {
        delete stream_;
        owned_ = false;
    }
    stream_ = nullptr;
}

void QyTracer::setStream(std::ostream* s) {
    // Without this test, setting the owned stream again would delete it and keep the dead pointer.
    if (s == stream_) return;
    dropOwned();
    stream_ = s;
}

void QyTracer::setCircular(int maxLines, const std::string& fileName) {
    if (fileName.empty()) {
        std::cerr << "QY(Ostream)::setCircular: Empty passed circular file name." << std::endl;
        return;
    }
    circularName_ = fileName;
    circular_ = true;
    maxLines_ = maxLines;
    lineCount_ = 0;
    rotate();
}

// An owned stream is closed before the rename, so that its buffered text reaches the old file.
// "a.txt" becomes "a.txt.old" and replaces an earlier one, so at most the current and the previous
// file remain. The result of the rename is ignored, as at first there may be nothing to rename.
void QyTracer::rotate() {
    // The previous stream belongs to its opener unless we opened it.
    if (owned_) dropOwned();
    const std::string old = circularName_ + ".old";
    std::rename(circularName_.c_str(), old.c_str());
    stream_ = new std::ofstream(circularName_, std::ios::out | std::ios::trunc);
    owned_ = true;
}

void QyTracer::countLine() {
    if (!circular_) return;
    // With maxLines_ 3 the third endl moves the file away and the count starts at 0 again; a limit
    // of 0 or less rotates at every line.
    if (++lineCount_ >= maxLines_) {
        if (owned_) dropOwned();
        rotate();
        lineCount_ = 0;
    }
}

// ---------------------------------------------------------------- QyOstream

QyOstream::QyOstream() : tracer_(new QyTracer) {}

QyOstream::~QyOstream() {
    delete tracer_;
}

void QyOstream::bind(std::ostream* s) {
    Guard g(ioMutex());
    tracer_->setStream(s);
}

void QyOstream::enable() {
    Guard g(ioMutex());
    enabled_.store(tracer_->getStream() ? 1 : 0, std::memory_order_relaxed);
}

void QyOstream::setMessageLevel(int level) {
    messageLevel_.store(level, std::memory_order_relaxed);
    update();
}

void QyOstream::setThreshold(int level) {
    threshold_.store(level, std::memory_order_relaxed);
    update();
}

void QyOstream::update() {
    // Lower numbers matter more: with threshold 22 a message level of 22 is written and 23 is not.
    if (getMessageLevel() > getThreshold())
        disable();
    else
        enable();
}

std::ostream& QyOstream::getStream() const {
    std::ostream* s = tracer_->getStream();
    return s ? *s : std::cout;
}

void QyOstream::setCircular(int maxLines, const std::string& fileName) {
    Guard g(ioMutex());
    tracer_->setCircular(maxLines, fileName);
}

void QyOstream::unsetCircular() {
    Guard g(ioMutex());
    tracer_->unsetCircular();
}

template <class T>
QyOstream& QyOstream::put(const T& v) {
    if (!isEnabled()) return *this;
    Guard g(ioMutex());
    getStream() << v;
    return *this;
}

QyOstream& QyOstream::operator<<(const char* s) {
    if (!s) return *this;
    return put(s);
}
QyOstream& QyOstream::operator<<(const std::string& s) {
    return put(s);
}
QyOstream& QyOstream::operator<<(std::string_view s) {
    return put(s);
}
QyOstream& QyOstream::operator<<(char c) {
    return put(c);
}
QyOstream& QyOstream::operator<<(bool b) {
    return put(b ? "true" : "false");
}
QyOstream& QyOstream::operator<<(int v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(long v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(long long v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(unsigned int v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(unsigned long v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(double v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(float v) {
    return put(v);
}
QyOstream& QyOstream::operator<<(void* p) {
    return put(static_cast<const void*>(p));
}
QyOstream& QyOstream::operator<<(const void* p) {
    return put(p);
}

QyOstream& QyOstream::operator<<(Manipulator m) {
    if (!isEnabled() || !m) return *this;
    Guard g(ioMutex());
    return m(*this);
}

// ---------------------------------------------------------------- manipulators

QyOstream& endl(QyOstream& os) {
    if (!os.isEnabled()) return os;
    Guard g(ioMutex());
    os.getStream() << std::endl;
    // Counted after the line is complete, so rotation falls between lines. It may delete the
    // std::ostream, so a reference from getStream() must not be kept across this call.
    os.getTracer().countLine();
    return os;
}

QyOstream& flush(QyOstream& os) {
    if (!os.isEnabled()) return os;
    Guard g(ioMutex());
    os.getStream().flush();
    return os;
}

QyOstream& errorPrefix(QyOstream& os) {
    return os << "ERROR: ";
}

QyOstream& tracePosition(QyOstream& os, std::string_view file, long line) {
    if (!os.isEnabled()) return os;
    Guard g(ioMutex());
    return os << "[" << file << "," << line << "] ";
}

QyOstream& writeIndent(QyOstream& os, int depth) {
    if (!os.isEnabled() || depth <= 0) return os;
    static const char blanks[] = "                              ";  // 30
    return os << std::string_view(blanks, depth < 30 ? depth : 30);
}

// ---------------------------------------------------------------- QYIO

std::recursive_mutex& QYIO::mutex() {
    return ioMutex();
}

bool QYIO::isInitialised() {
    Guard g(ioMutex());
    return state().initialised;
}

// Takes effect once until close(): a further call leaves the streams alone and says so on the
// trace. Conflicting arguments are reported, not refused: use_std_stream wins over the file names
// and qyerr_is_qyout over qyerr_file. Without standard streams, empty names select the default
// files, and files are truncated on opening.
void QYIO::init(bool use_std_stream, bool qyerr_is_qyout, const std::string& qyout_file,
                const std::string& qyerr_file, const std::string& qylog_file, bool allLevels) {
    Guard g(ioMutex());
    QyioState& st = state();
    if (st.initialised) {
        tracePosition(*out()) << " QYIO already initialized." << endl;
        return;
    }
    auto* lg = new QyOstream;
    auto* o = new QyOstream;
    auto* e = new QyOstream;
    auto allOn = [&] {
        for (QyOstream* s : {lg, o, e}) {
            if (!s) continue;
            s->enable();
            s->setThreshold(100);
        }
    };
    // Switched on before binding so that the complaints below can appear; a new stream writes to
    // std::cout until it is bound.
    if (allLevels) allOn();
    if (use_std_stream && (!qyout_file.empty() || !qyerr_file.empty()))
        tracePosition(*e) << "use_std_stream and qyout_file/qyerr_file are incompatible." << endl;
    st.errIsOut = qyerr_is_qyout;
    if (qyerr_is_qyout && !qyerr_file.empty())
        tracePosition(*e) << "qyerr_is_qyout and qyerr_file are incompatible." << endl;
    st.useStdStream = use_std_stream;
    // The log stream is not bound in this branch and stays on std::cout, where QyTracer starts.
    if (use_std_stream) {
        o->bind(&std::cout);
        if (qyerr_is_qyout) {
            delete e;
            e = o;
        } else {
            e->bind(&std::cerr);
        }
    } else {
        o->bind(openFile(qyout_file.empty() ? "qyout.log" : qyout_file));
        if (qyerr_is_qyout) {
            delete e;
            e = o;
        } else {
            e->bind(openFile(qyerr_file.empty() ? "qyerr.log" : qyerr_file));
        }
        lg->bind(openFile(qylog_file.empty() ? "qylog.log" : qylog_file));
    }
    if (e == o) e = nullptr;  // enable the shared stream once
    if (allLevels) allOn();
    // Published only once the streams are bound. A thread that finds one pointer still null waits
    // for the lock in ensure and then sees it set.
    st.log.store(lg, std::memory_order_release);
    st.out.store(o, std::memory_order_release);
    st.err.store(e ? e : o, std::memory_order_release);
    tracePosition(*o) << " QYIO initialized." << endl;
    st.initialised = true;
}

void QYIO::close() {
    Guard g(ioMutex());
    QyioState& st = state();
    if (!st.initialised) return;
    QyOstream* o = st.out.load();
    QyOstream* e = st.err.load();
    QyOstream* lg = st.log.load();
    // Unbind first so that no stream points at a closed file.
    if (!st.useStdStream) {
        o->bind(&std::cout);
        if (e != o) e->bind(&std::cerr);
        lg->bind(&std::cout);
    }
    st.files.clear();
    // Cleared before the deletes, so that ensure does not hand out a dead stream. Pointers
    // obtained earlier from out, err or log must not be used after this.
    st.out.store(nullptr);
    st.err.store(nullptr);
    st.log.store(nullptr);
    delete o;
    if (e != o) delete e;
    delete lg;
    st.initialised = false;
}

QyOstream* QYIO::out() {
    return ensure(state().out);
}
QyOstream* QYIO::err() {
    return ensure(state().err);
}
QyOstream* QYIO::log() {
    return ensure(state().log);
}

// ---------------------------------------------------------------- QyTraceScope

int QyTraceScope::depth() {
    return g_depth.load(std::memory_order_relaxed);
}

namespace {

// The time stamp of the current second, formatted once per second and thread
// from the one clock reading that decides whether it is still valid.
void appendStamp(std::string& line) {
    // Per thread, so no lock is needed; -1 forces formatting on the first call, and further lines
    // in the same second reuse the text.
    thread_local std::time_t last = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm tm{};
        localtime_r(&now, &tm);
        text = QyDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, false)
                   .toString();
        last = now;
    }
    line += text;
}

void appendIndent(std::string& line, int depth) {
    if (depth > 0) line.append(static_cast<size_t>(depth < 30 ? depth : 30), ' ');
}

// The opening of a trace line: time stamp, indent, mark, name and "()".
std::string& traceLine(int depth, const char* mark, std::string_view name) {
    // The buffer is reused: its content holds until the next traceLine call on the same thread.
    // The QyTraceScope constructor appends the position to it before writing.
    thread_local std::string text;
    text.clear();
    appendStamp(text);
    appendIndent(text, depth);
    text += mark;
    text += name;
    text += "()";
    return text;
}

// One whole trace line, written under the lock in one operation.
void writeTraceLine(QyOstream& os, const std::string& line) {
    Guard g(ioMutex());
    os << line << endl;
}

}  // namespace

QyTraceScope::QyTraceScope(std::string_view name, std::string_view file, long line, int /*level*/) {
    QyOstream* os = QYIO::out();
    if (!os) return;
    savedLevel_ = os->getMessageLevel();
    restore_ = false;
    counted_ = true;
    // Counted even when the stream is disabled, so that the indent is right if tracing is switched
    // on inside nested scopes. fetch_add returns the old value: the first scope gets depth 1 and
    // one blank.
    const int d = g_depth.fetch_add(1, std::memory_order_relaxed) + 1;
    depth_ = d;
    if (!os->isEnabled()) return;
    name_ = name;
    wrote_ = true;
    std::string& text = traceLine(d, "> ", name_);
    text += " [";
    text += file;
    text += ',';
    char num[24];
    text.append(num, std::to_chars(num, num + sizeof num, line).ptr);
    text += "]  ";
    writeTraceLine(*os, text);
}

QyTraceScope::~QyTraceScope() {
    if (!counted_) return;
    // Fetched again rather than kept, because close() may have deleted the constructor's stream in
    // the meantime.
    QyOstream* os = QYIO::out();
    // A scope that began while tracing was off has no entry line to close.
    if (wrote_ && os->isEnabled()) {
        // The entry's depth: other threads may have moved the counter since.
        writeTraceLine(*os, traceLine(depth_, "< ", name_));
    }
    g_depth.fetch_sub(1, std::memory_order_relaxed);
}
