// The bound on the attributes of a start tag, kept on the bytes of a document
// before the XML library sees them: the library compares each attribute of a
// tag with every one before it, so that one tag of a few megabytes costs
// minutes. No element of the system's files holds more than a few dozen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QyTagBound {
public:
    static constexpr std::size_t kMaxAttributes = 1000;

    // How many of the n bytes at p may go on to the parser: all of them, or,
    // once a start tag has more attributes than the bound, those before its
    // attribute over the bound (and none of later bytes). A document whose
    // first bytes are not of an encoding in which markup is ASCII (UTF-16,
    // UCS-4, EBCDIC) is not watched.
    std::size_t feed(const char* p, std::size_t n);

    bool exceeded() const { return m_exceeded; }
    // Where the '<' of that tag is, counted in the bytes fed.
    std::uint64_t tagOffset() const { return m_tagStart; }

    // The report of such a tag (after the line).
    static std::string message();

private:
    enum State : std::uint8_t {
        START,
        TEXT,
        OPEN,
        TAG,
        VALUE,
        END,
        PI,
        MARKUP,
        COMMENT,
        CDATA,
        DECL,
        OFF
    };
    // The declaration of a document type: quoted texts, its internal subset
    // in brackets, comments and instructions inside it.
    void declaration(unsigned char c);
    // The states of plain text and tags, many bytes at a time: from i on,
    // to where a rarer state begins, fewer than a block of bytes is left or
    // the bound is exceeded (then the index of the attribute over it).
    std::size_t scan(const unsigned char* p, std::size_t i, std::size_t n);

    State m_state = START;
    bool m_exceeded = false;
    unsigned char m_quote = 0;
    // Of the markup after "<!": how much of "--" or "[CDATA[" it has matched.
    std::uint8_t m_matched = 0;
    // Dashes, brackets or question marks just before, for the ends of
    // comments, sections and instructions.
    std::uint8_t m_run = 0;
    std::uint32_t m_depth = 0;
    // Inside a declaration: 1 in a comment, 2 in an instruction.
    std::uint8_t m_inner = 0;
    // The last bytes of a declaration, to find the start of a comment or an
    // instruction inside it.
    std::uint32_t m_last = 0;
    std::size_t m_count = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_tagStart = 0;
};

// The line of the byte at offset of the file, as the XML library counts lines
// (CR LF once, a CR or LF alone once); 0 when the file cannot be read there.
long qyLineAt(int fd, std::uint64_t offset);
