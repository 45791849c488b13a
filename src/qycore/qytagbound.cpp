/*
 * Follows a document's markup across chunks of any size, just closely enough to tell attribute
 * values in start tags from quotes elsewhere, and stops at the quote that takes a tag over the
 * bound. feed runs the state machine: in TEXT, TAG, VALUE and END it first offers the bytes to
 * scan, which takes whole blocks, and it passes those of DECL to declaration one by one. All three
 * work on the same m_state and counters, so scan and the cases in feed must make the same
 * transitions. Chunks must come in document order, as m_offset sums their lengths. qyLineAt stands
 * apart and turns a byte offset into a line number.
 */
#include "qycore/qytagbound.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The oldest byte is the highest one, the order in which declaration() shifts bytes into m_last.
constexpr std::uint32_t kCommentStart = 0x3C212D2Du;  // "<!--"
constexpr std::uint32_t kInstructionStart = 0x3C3Fu;  // "<?"
constexpr char kCdata[] = "[CDATA[";

// The bytes that end a stretch of a start tag outside its values.
constexpr auto kTagStop = [] {
    std::array<bool, 256> stop{};
    // '<' is not among them: inside a tag it is passed over, here as in scan().
    stop['"'] = stop['\''] = stop['>'] = true;
    return stop;
}();

// The end of a run of c, or of one byte that ends it: 2 for "--" or "]]".
std::uint8_t run(std::uint8_t before, unsigned char c, unsigned char mark) {
    if (c != mark) return 0;
    // Stopping at 2 keeps a longer run valid, so "--->" and "]]]>" still close, and the counter
    // cannot wrap.
    return before < 2 ? static_cast<std::uint8_t>(before + 1) : 2;
}

}  // namespace

std::string QyTagBound::message() {
    return "a start tag with more than " + std::to_string(kMaxAttributes) +
           " attributes; no file of this program holds one";
}

// Takes one byte, testing for a comment, then an instruction, then a quoted text, before it looks
// at structure. So an apostrophe in a comment opens no quote, and a "<!--" in quotes opens no
// comment.
void QyTagBound::declaration(unsigned char c) {
    if (m_inner == 1) {
        if (c == '>' && m_run >= 2) {
            m_inner = 0;
            m_last = 0;
        } else {
            m_run = run(m_run, c, '-');
        }
        return;
    }
    if (m_inner == 2) {
        // m_run is only a flag here, set when the byte before was '?'. It starts at 0, so the '?'
        // of "<?" cannot also close the instruction in "<?>".
        if (c == '>' && m_run) {
            m_inner = 0;
            m_last = 0;
        }
        m_run = c == '?';
        return;
    }
    if (m_quote) {
        if (c == m_quote) m_quote = 0;
        return;
    }
    // The shift drops the oldest of four bytes, so m_last is a sliding window that also works when
    // "<!--" is split between two chunks.
    m_last = (m_last << 8) | c;
    if (m_last == kCommentStart) {
        m_inner = 1;
        m_run = 0;
    } else if ((m_last & 0xFFFFu) == kInstructionStart) {
        m_inner = 2;
        m_run = 0;
    } else if (c == '"' || c == '\'') {
        m_quote = c;
    } else if (c == '[') {
        ++m_depth;
    } else if (c == ']') {
        // A stray ']' at depth 0 must not wrap the unsigned counter, or no later '>' would end the
        // declaration.
        if (m_depth) --m_depth;
    } else if (c == '>' && m_depth == 0) {
        // In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first '>' comes at depth 1 and is passed over;
        // the last comes at depth 0 and ends the declaration.
        m_state = TEXT;
    }
}

std::size_t QyTagBound::scan(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    // Only '<', '>' and the quotes move these states: a block's marks are
    // found at once, and the bytes between them are never looked at one
    // by one.
    constexpr std::size_t kBlock = 64;
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    // Loads stay inside the chunk because a full block must remain. State carries over from block
    // to block in the members.
    while (n - i >= kBlock) {
        std::uint64_t marks = 0;
        for (std::size_t k = 0; k < kBlock; k += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
            const __m128i m =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lt), _mm_cmpeq_epi8(b, gt)),
                             _mm_or_si128(_mm_cmpeq_epi8(b, dq), _mm_cmpeq_epi8(b, sq)));
            // Each 16-byte compare gives 16 bits, so bit b of marks stands for the byte at i + b.
            marks |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(m))) << k;
        }
        while (marks) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(marks));
            // Clears the lowest set bit, so the marks are handled in document order.
            marks &= marks - 1;
            const std::size_t j = i + bit;
            const unsigned char c = p[j];
            switch (m_state) {
                case TEXT:
                    if (c != '<') break;
                    m_tagStart = m_offset + j;
                    m_state = OPEN;
                    // The byte after '<' is the open state's, whatever it is.
                    if (bit + 1 == kBlock) return j + 1;
                    // Drops a mark on that byte, so the '>' of "<>" does not close the tag, just
                    // as the OPEN case consumes it. The return above also keeps this shift below
                    // 64.
                    marks &= ~(std::uint64_t(1) << (bit + 1));
                    switch (p[j + 1]) {
                        case '/':
                            m_state = END;
                            break;
                        case '?':
                        case '!':
                            // The state is still OPEN, so feed() reads this '?' or '!' again and
                            // picks PI or MARKUP.
                            return j + 1;
                        default:
                            m_state = TAG;
                            m_count = 0;
                            break;
                    }
                    break;
                case TAG:
                    if (c == '>') {
                        m_state = TEXT;
                    } else if (c != '<') {
                        // Counts opening quotes only: the 1000th still passes, the 1001st stops
                        // the scan at its own index.
                        if (++m_count > kMaxAttributes) {
                            m_exceeded = true;
                            return j;
                        }
                        m_quote = c;
                        m_state = VALUE;
                    }
                    break;
                case VALUE:
                    if (c == m_quote) m_state = TAG;
                    break;
                case END:
                    if (c == '>') m_state = TEXT;
                    break;
                default:
                    return j;
            }
        }
        i += kBlock;
    }
#else
    (void)p;
    (void)n;
#endif
    return i;
}

std::size_t QyTagBound::feed(const char* data, std::size_t n) {
    // The stop is final: later chunks are refused whole, and m_tagStart keeps pointing at the
    // offending tag.
    if (m_exceeded) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // The byte after the one found.
    auto past = [p](const void* found) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p) + 1;
    };
    std::size_t i = 0;
    while (i < n) {
        if (m_state == TEXT || m_state == TAG || m_state == VALUE || m_state == END) {
            const std::size_t at = scan(p, i, n);
            if (m_exceeded) {
                m_offset += at;
                return at;
            }
            // Fewer bytes than a block are left to the machine below.
            if (at != i) {
                // The state may have changed to OPEN and i may have reached n, so both are tested
                // again.
                i = at;
                continue;
            }
        }
        switch (m_state) {
            case OFF:
                i = n;
                break;
            case START: {
                const unsigned char c = p[i];
                if (m_matched == 0) {
                    // A byte order mark of UTF-16 or UCS-4, a first NUL, EBCDIC's '<'.
                    if (c == 0 || c == 0xFE || c == 0xFF || c == 0x4C) {
                        m_state = OFF;
                    } else if (c == '<') {
                        // A '<' alone does not settle the encoding. m_matched remembers it, even
                        // if the next byte comes with another chunk.
                        m_matched = 1;
                        m_tagStart = m_offset + i;
                        ++i;
                    } else {
                        // The byte is not consumed; the TEXT case looks at it again.
                        m_state = TEXT;
                    }
                } else {
                    // "<" then NUL: UTF-16 or UCS-4 in little-endian order.
                    m_matched = 0;
                    // i stays put here too, so OPEN reads this byte as the one after '<'.
                    m_state = c == 0 ? OFF : OPEN;
                }
                break;
            }
            case TEXT: {
                const void* lt = std::memchr(p + i, '<', n - i);
                if (!lt) {
                    i = n;
                    break;
                }
                i = past(lt);
                m_tagStart = m_offset + i - 1;
                m_state = OPEN;
                break;
            }
            case OPEN: {
                const unsigned char c = p[i++];
                if (c == '/') {
                    m_state = END;
                } else if (c == '?') {
                    m_state = PI;
                    m_run = 0;
                } else if (c == '!') {
                    m_state = MARKUP;
                    m_matched = 0;
                    m_quote = 0;
                } else {
                    m_state = TAG;
                    m_count = 0;
                }
                break;
            }
            case TAG: {
                // Each attribute has one quoted value: its opening quote
                // counts it.
                while (i < n && !kTagStop[p[i]])
                    ++i;
                // The chunk ended inside the tag; m_state and m_count carry the tag on into the
                // next one.
                if (i == n) break;
                const unsigned char c = p[i];
                if (c == '>') {
                    m_state = TEXT;
                    ++i;
                    break;
                }
                if (++m_count > kMaxAttributes) {
                    m_exceeded = true;
                    // Counts only the bytes handed on; the opening quote at i is not among them.
                    m_offset += i;
                    return i;
                }
                m_quote = c;
                m_state = VALUE;
                ++i;
                break;
            }
            case VALUE: {
                // Only the same kind of quote closes the value, so the apostrophe in "it's" and
                // any '>' are skipped.
                const void* q = std::memchr(p + i, m_quote, n - i);
                if (!q) {
                    i = n;
                    break;
                }
                i = past(q);
                m_state = TAG;
                break;
            }
            case END: {
                const void* gt = std::memchr(p + i, '>', n - i);
                if (!gt) {
                    i = n;
                    break;
                }
                i = past(gt);
                m_state = TEXT;
                break;
            }
            case PI: {
                const unsigned char c = p[i++];
                // Tested before m_run is updated, because the '?' must be the byte before this
                // one.
                if (c == '>' && m_run) m_state = TEXT;
                m_run = c == '?';
                break;
            }
            case MARKUP: {
                // "<!--" starts a comment, "<![CDATA[" a section, anything
                // else is a declaration.
                const unsigned char c = p[i];
                // m_quote is borrowed here to remember which opening is being matched, '-' or '['.
                if (m_matched == 0 && (c == '-' || c == '[')) m_quote = c;
                const bool comment = m_quote == '-';
                const char expected = comment ? '-' : kCdata[m_matched];
                if (m_quote == 0 || c != static_cast<unsigned char>(expected)) {
                    // The byte that did not match is left for declaration(), such as the 'D' of
                    // "<!DOCTYPE".
                    m_state = DECL;
                    // declaration() takes a nonzero m_quote for an open quoted text, so a leftover
                    // '-' or '[' would hide the bytes up to the next one.
                    m_quote = 0;
                    m_depth = 0;
                    m_inner = 0;
                    m_last = 0;
                    break;
                }
                ++i;
                ++m_matched;
                if (m_matched == (comment ? 2 : sizeof kCdata - 1)) {
                    m_state = comment ? COMMENT : CDATA;
                    m_quote = 0;
                    // The dashes of "<!--" do not count toward its end, so "<!-->" leaves the
                    // comment open.
                    m_run = 0;
                }
                break;
            }
            case COMMENT:
            case CDATA: {
                const unsigned char c = p[i++];
                if (c == '>' && m_run >= 2)
                    m_state = TEXT;
                else
                    m_run = run(m_run, c, m_state == COMMENT ? '-' : ']');
                break;
            }
            case DECL:
                declaration(p[i++]);
                break;
        }
    }
    m_offset += n;
    return n;
}

long qyLineAt(int fd, std::uint64_t offset) {
    std::vector<char> buffer(256u << 10);
    long line = 1;
    // Kept outside the read loop, so a CR LF split between two reads still counts once.
    bool cr = false;
    for (std::uint64_t at = 0; at < offset;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Both a read error and a file that ends before offset give 0, which is no valid line
        // number.
        if (got <= 0) return 0;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            line += (c == '\r') | (c == '\n' && !cr);
            cr = c == '\r';
        }
        at += static_cast<std::uint64_t>(got);
    }
    return line;
}
