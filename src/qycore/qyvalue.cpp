#include "qycore/qyvalue.h"

#include "qycore/qyio.h"
#include "qycore/qystring.h"

#include <climits>
#include <istream>
#include <locale>
#include <sstream>

namespace {

// Written to a stream and read back as one word, so the text holds no blank.
template <class T>
std::string asWord(const T& v) {
    std::stringstream ss;
    ss.imbue(std::locale::classic());
    ss << v;
    std::string word;
    ss >> word;
    return word;
}

// The rest of a line behind an unclosed quote, kept with a stream that
// cannot seek back to it (a pipe); the next reads take their tokens from it.
int pendingSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

void pendingEvent(std::ios_base::event event, std::ios_base& stream, int slot) {
    void*& p = stream.pword(slot);
    if (event == std::ios_base::erase_event)
        delete static_cast<std::string*>(p);
    else if (event != std::ios_base::copyfmt_event)
        return;
    // A copy of the format does not share the text.
    p = nullptr;
}

std::string* pendingText(std::istream& is) {
    return static_cast<std::string*>(is.pword(pendingSlot()));
}

void keepPending(std::istream& is, std::string rest) {
    void*& p = is.pword(pendingSlot());
    if (!p) {
        if (is.iword(pendingSlot()) == 0) {
            is.register_callback(&pendingEvent, pendingSlot());
            is.iword(pendingSlot()) = 1;
        }
        p = new std::string;
    }
    *static_cast<std::string*>(p) = std::move(rest);
}

// One token from the kept text, which then holds what follows it; false when
// only white space was left.
bool readPending(std::istream& is, QyValue& value) {
    std::string* pending = pendingText(is);
    if (!pending || pending->empty()) return false;
    std::istringstream rest(*pending);
    if (!(rest >> value)) {
        pending->clear();
        return false;
    }
    if (rest.eof()) {
        pending->clear();
    } else {
        const std::streamoff used = rest.tellg();
        pending->erase(0, used < 0 ? pending->size() : static_cast<size_t>(used));
    }
    return true;
}

}  // namespace

QyValue::QyValue(int v) : m_text(asWord(v)) {}

QyValue::QyValue(long v) : m_text(asWord(v)) {}

QyValue::QyValue(double v) : m_text(asWord(v)) {}

QyValue::QyValue(char c) : m_text(isWhiteSpace(c) ? std::string() : std::string(1, c)) {}

int QyValue::toInt() const {
    // Out of range saturates at the limits of int, as a stream does.
    const long v = ::toLong(m_text);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

long QyValue::toLong() const {
    return ::toLong(m_text);
}

// One reading of numbers for values and free texts, so both agree.
double QyValue::toDouble() const {
    return ::toDouble(m_text);
}

char QyValue::toChar() const {
    for (char c : m_text)
        if (!isWhiteSpace(c)) return c;
    return '\0';
}

bool QyValue::toBool() const {
    return m_text == "true" || m_text == "TRUE";
}

QyKey QyValue::toKey() const {
    QyKey key;
    if (m_text.empty()) return key;
    std::istringstream is(m_text);
    is >> key;
    return key;
}

std::string QyValue::getUnescaped() const {
    return unescapeText(m_text);
}

QyOstream& operator<<(QyOstream& os, const QyValue& value) {
    return os << value.getText();
}

std::ostream& operator<<(std::ostream& os, const QyValue& value) {
    return os.write(value.getText().data(), static_cast<std::streamsize>(value.getText().size()));
}

std::istream& operator>>(std::istream& is, QyValue& value) {
    value.m_text.clear();
    if (readPending(is, value)) return is;
    if (!(is >> std::ws) || is.peek() == std::char_traits<char>::eof()) {
        is.setstate(std::ios::failbit);
        return is;
    }
    if (is.peek() != '"') return is >> value.m_text;

    // A quoted token: up to the first quote not preceded by a backslash, on
    // this line. Lines may be of any length.
    const std::istream::pos_type start = is.tellg();
    std::string line(1, static_cast<char>(is.get()));
    std::streambuf* sb = is.rdbuf();
    bool lineEnd = false;
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        if (c == '\n') {
            lineEnd = true;
            break;
        }
        if (c == '"' && line.back() != '\\') {
            value.m_text.assign(line, 1, std::string::npos);
            return is;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
        QyOstream& err = *QYIO::err();
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        tracePosition(err) << "Missing ending quote in line: " << line << endl;
    }
    // Go on right after the opening quote.
    is.clear();
    if (start == std::istream::pos_type(-1) || !is.seekg(start + std::streamoff(1))) {
        is.clear();
        keepPending(is, line.substr(1) + (lineEnd ? "\n" : ""));
    }
    return is;
}

std::string escapeNewlines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::string unescapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
            else if (c == 'b')
                c = '\b';
        }
        out.push_back(c);
    }
    return out;
}
