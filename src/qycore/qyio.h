// The core library's output streams (trace, error, log) and trace scopes.
#pragma once

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

class QyOstream;

// Trace levels, from quiet to verbose.
namespace QyLevel {
constexpr int SILENT = 0;
constexpr int ERROR = 1;
constexpr int WARNING = 2;
constexpr int APP0 = 10;
constexpr int APP1 = 11;
constexpr int INTERNAL0 = 20;
constexpr int INTERNAL1 = 21;
constexpr int INTERNAL2 = 22;
constexpr int INTERNAL3 = 23;
constexpr int DEBUG = 100;
}  // namespace QyLevel

// Level number of a level name ("SILENT" ... "DEBUG"); exact match, 0 otherwise.
int levelFromName(const std::string& name);

// The target of a QyOstream: a borrowed standard stream, or a circular file
// that the tracer opened itself and starts again after a number of lines.
class QyTracer {
public:
    QyTracer();
    ~QyTracer();
    QyTracer(const QyTracer&) = delete;
    QyTracer& operator=(const QyTracer&) = delete;

    std::ostream* getStream() const { return stream_; }
    void setStream(std::ostream* s);
    void setCircular(int maxLines, const std::string& fileName);
    void unsetCircular() { circular_ = false; }
    bool isCircular() const { return circular_; }
    int getLineCount() const { return lineCount_; }
    int getMaxLines() const { return maxLines_; }
    // Renames the circular file to ".old" and opens it anew.
    void rotate();
    // Called after every line end on an enabled stream.
    void countLine();

private:
    void dropOwned();

    std::ostream* stream_;
    std::string circularName_;
    bool circular_ = false;
    int lineCount_ = 0;
    int maxLines_ = 10000;
    bool owned_ = false;  // stream_ was opened here and is deleted here
};

// A level-filtered output stream; every output operation does nothing while it
// is off. Output operations of all streams are serialised by QYIO::mutex().
class QyOstream {
public:
    using Manipulator = QyOstream& (*)(QyOstream&);

    QyOstream();
    ~QyOstream();
    QyOstream(const QyOstream&) = delete;
    QyOstream& operator=(const QyOstream&) = delete;

    void bind(std::ostream* s);
    void enable();
    void disable() { enabled_.store(0, std::memory_order_relaxed); }
    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed) == 1; }
    void setMessageLevel(int level);
    void setThreshold(int level);
    int getMessageLevel() const { return messageLevel_.load(std::memory_order_relaxed); }
    int getThreshold() const { return threshold_.load(std::memory_order_relaxed); }
    void update();
    // The tracer's stream, the standard output when it holds none.
    std::ostream& getStream() const;
    QyTracer& getTracer() { return *tracer_; }
    void setCircular(int maxLines, const std::string& fileName);
    void unsetCircular();

    QyOstream& operator<<(const char* s);
    QyOstream& operator<<(const std::string& s);
    QyOstream& operator<<(std::string_view s);
    QyOstream& operator<<(char c);
    QyOstream& operator<<(bool b);
    QyOstream& operator<<(int v);
    QyOstream& operator<<(long v);
    QyOstream& operator<<(long long v);
    QyOstream& operator<<(unsigned int v);
    QyOstream& operator<<(unsigned long v);
    QyOstream& operator<<(double v);
    QyOstream& operator<<(float v);
    QyOstream& operator<<(void* p);
    QyOstream& operator<<(const void* p);
    QyOstream& operator<<(Manipulator m);

private:
    template <class T>
    QyOstream& put(const T& v);

    std::atomic<int> enabled_{0};
    std::atomic<int> messageLevel_{10};
    std::atomic<int> threshold_{10};
    QyTracer* tracer_;
};

// Writes a line end, flushes and counts the line.
QyOstream& endl(QyOstream& os);
QyOstream& flush(QyOstream& os);
// Writes "ERROR: ".
QyOstream& errorPrefix(QyOstream& os);
// Writes "[file,line] ", the opening of every error and warning line; the
// position is the caller's unless one is given.
QyOstream& tracePosition(QyOstream& os, std::string_view file = __builtin_FILE(),
                         long line = __builtin_LINE());
// Writes as many blanks as the depth, at most 30.
QyOstream& writeIndent(QyOstream& os, int depth);

// The three process-wide streams.
class QYIO {
public:
    static void init(bool use_std_stream, bool qyerr_is_qyout, const std::string& qyout_file,
                     const std::string& qyerr_file, const std::string& qylog_file, bool allLevels);
    static void close();
    static QyOstream* out();
    static QyOstream* err();
    static QyOstream* log();
    static bool isInitialised();
    // Held by every output operation; hold it to keep a whole line together.
    static std::recursive_mutex& mutex();
};

// Logs the entry and the exit of a traced operation on the trace stream.
class QyTraceScope {
public:
    QyTraceScope(std::string_view name, std::string_view file, long line, int level);
    ~QyTraceScope();
    QyTraceScope(const QyTraceScope&) = delete;
    QyTraceScope& operator=(const QyTraceScope&) = delete;
    static int depth();

private:
    std::string name_;
    int savedLevel_ = 10;
    bool restore_ = false;
    int depth_ = 0;  // depth of the entry line, repeated by the exit line
    bool counted_ = false;
    bool wrote_ = false;
};
