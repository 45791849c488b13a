/*
 * Reads the EXIF tags of a JPEG picture into a map from tag name to value. Building a reader runs
 * the chain: the JPEG stage walks the segments to the EXIF block, the TIFF stage settles the byte
 * order, and the directory stage stores the tags through setTag. The stages share one cached view
 * of the file, but each has its own base position and byte order. Names, units and value texts
 * come from a process-wide table, which must be loaded before a reader is built; without it tags
 * are named by their codes and those of the EXIF directory are skipped.
 */
#include "kel/io/exif.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

using TagTable = std::map<int, std::map<int, std::string>>;

// The table maps a tag and a sub-code to a text: sub-code -1 holds the tag's name, -2 its unit,
// and other sub-codes the text for that value. A null pointer means that no table has been set up.
std::unique_ptr<TagTable>& tagTable() {
    static std::unique_ptr<TagTable> table;
    return table;
}

void exifError(const std::string& what) {
    QyOstream& err = *QYIO::err();
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    errorPrefix(err) << "EXIF: " << what << endl;
}

// Tags whose values are offsets into the file, not values to show: the EXIF
// sub-IFD and the thumbnail's place and length.
bool isPointerTag(int tag) {
    return tag == 34665 || tag == 513 || tag == 514;
}

constexpr int kExifDirectoryTag = 34665;

}  // namespace

// ---- tag table ----

void KelExifReader::loadTagNames(const std::string& path) {
    // The first call wins: later ones return at once, even with another path, until freeTagNames
    // is called. An empty path or a file that can't be opened still leaves an empty table behind.
    QyTraceScope trace("KelExifReader::loadTagNames", __FILE__, __LINE__, QyLevel::INTERNAL0);
    auto& table = tagTable();
    if (table) return;
    table = std::make_unique<TagTable>();
    if (path.empty()) return;
    std::ifstream in(path);
    if (!in) {
        exifError("cannot open the tag table " + path);
        return;
    }
    // A record is a tag code, a sub-code and a text; tag -100 closes the table. A bad record ends
    // the loop, and the records before it stay in use.
    for (;;) {
        int tag = -100;
        int sub = -100;
        QyValue text;
        if (!(in >> tag)) {
            // The end of the file ends a table without its closing record.
            if (!in.eof()) exifError("bad tag code in the tag table " + path);
            break;
        }
        if (tag == -100) break;
        if (!(in >> sub >> text)) {
            exifError("incomplete record of tag " + std::to_string(tag) + " in the tag table " +
                      path);
            break;
        }
        (*table)[tag][sub] = text.getText();
    }
}

void KelExifReader::freeTagNames() {
    tagTable().reset();
}

namespace {
// The range check matters where long has 64 bits: the value 4294967295 would otherwise be narrowed
// to -1 and find the tag's name. The pointer leads into the table, so it must not be kept past
// freeTagNames.
const std::string* tableText(int tag, long sub) {
    const auto& table = tagTable();
    if (!table) return nullptr;
    auto t = table->find(tag);
    if (t == table->end()) return nullptr;
    if (sub < INT32_MIN || sub > INT32_MAX) return nullptr;
    auto s = t->second.find(static_cast<int>(sub));
    return s == t->second.end() ? nullptr : &s->second;
}
}  // namespace

std::string KelExifReader::getTagName(int tag) {
    const auto& table = tagTable();
    if (table) {
        auto t = table->find(tag);
        if (t != table->end()) {
            auto s = t->second.find(-1);
            return s == t->second.end() ? std::string() : s->second;
        }
    }
    return "code " + std::to_string(tag);
}

bool KelExifReader::isNamedTag(int tag) {
    const std::string* name = tableText(tag, -1);
    return name && !name->empty();
}

std::string KelExifReader::getTagUnit(int tag) {
    const std::string* unit = tableText(tag, -2);
    return unit ? *unit : std::string();
}

QyValue KelExifReader::getTagValueText(int tag, long value) {
    const std::string* text = tableText(tag, value);
    return text ? QyValue(*text) : QyValue(value);
}

// Indexed by the TIFF type code: 3 (SHORT) gives 2 bytes, 5 (RATIONAL) gives 8. Text and codes
// outside the table give -1, so callers must rule those out before multiplying.
int KelExifReader::getTypeSize(int type) {
    static const int sizes[] = {-1, 1, -1, 2, 4, 8, 1, 1, 2, 4, 8};
    return type >= 0 && type <= 10 ? sizes[type] : -1;
}

// ---- reader ----

KelExifReader::KelExifReader(const std::string& path) : m_path(path) {
    // A file that can't be read or parsed still yields a reader, with no tags or with those stored
    // before the error; the result of parse is not looked at.
    QyTraceScope trace("KelExifReader::KelExifReader", __FILE__, __LINE__, QyLevel::INTERNAL0);
    // Only regular files: opening a pipe or a device could block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0) return;
    KelJpegStream jpeg(file, size);
    jpeg.parse(*this);
}

// Each call opens and parses the picture anew; to get several tags, keep one KelExifReader and ask
// it.
std::string getExifTagText(const std::string& path, const std::string& name) {
    KelExifReader exif(path);
    return exif.getTag(name).getText();
}

const QyValue& KelExifReader::getTag(const std::string& name) const {
    static const QyValue empty;
    auto it = m_tags.find(name);
    return it == m_tags.end() ? empty : it->second;
}

// A second value under the same name replaces the first. The EXIF directory is read after the
// entries of IFD0, so its values win.
void KelExifReader::setTag(const std::string& name, const QyValue& value) {
    m_tags[name] = value;
}

// ---- byte reading ----

KelPictureFile::KelPictureFile(std::istream& file, std::int64_t fileSize)
    : m_file(file), m_fileSize(fileSize) {}

// Returns a cached block or loads it over the least recently used one, judged by the m_clock stamp
// of its last use. Use the pointer before the next call, which may refill that slot.
const KelPictureFile::Block* KelPictureFile::block(std::int64_t index) {
    Block* oldest = &m_blocks[0];
    for (Block& b : m_blocks) {
        if (b.index == index) {
            b.used = ++m_clock;
            return &b;
        }
        if (b.used < oldest->used) oldest = &b;
    }
    const std::int64_t start = index * kBlockSize;
    const std::int64_t want = std::min(kBlockSize, m_fileSize - start);
    if (want <= 0) return nullptr;
    // Marked unused before the buffer is overwritten, so a failed read can't leave the old index
    // on wrong bytes.
    oldest->index = -1;
    oldest->bytes.resize(static_cast<std::size_t>(kBlockSize));
    // An earlier short read may have left the stream in a failed state, in which the next read
    // would get nothing.
    m_file.clear();
    m_file.seekg(start);
    m_file.read(oldest->bytes.data(), want);
    if (m_file.gcount() <= 0) return nullptr;
    oldest->index = index;
    oldest->size = m_file.gcount();
    oldest->used = ++m_clock;
    return oldest;
}

// Splits the range at block borders: four bytes starting one byte before a border take one byte
// from the first block and three from the next. On false, out may be partly filled.
bool KelPictureFile::read(std::int64_t pos, std::int64_t count, char* out) {
    while (count > 0) {
        const Block* b = block(pos / kBlockSize);
        const std::int64_t from = pos % kBlockSize;
        if (!b || from >= b->size) return false;
        const std::int64_t n = std::min(count, b->size - from);
        std::copy_n(b->bytes.data() + from, n, out);
        out += n;
        pos += n;
        count -= n;
    }
    return true;
}

KelPictureStream::KelPictureStream(std::istream& file, std::int64_t fileSize, std::int64_t base,
                                   bool bigEndian)
    : m_base(base),
      m_file(file),
      m_source(std::make_shared<KelPictureFile>(file, fileSize)),
      m_fileSize(fileSize),
      m_bigEndian(bigEndian) {
    m_buffer[0] = '\0';
}

KelPictureStream::KelPictureStream(const KelPictureStream& parent, std::int64_t base,
                                   bool bigEndian)
    : m_base(base),
      m_file(parent.m_file),
      m_source(parent.m_source),
      m_fileSize(parent.m_fileSize),
      m_bigEndian(bigEndian) {
    m_buffer[0] = '\0';
}

// With a file of 100 bytes and base 12, offset 80 leaves 100 - 12 - 80 = 8 bytes: a count of 8
// passes, 9 does not.
bool KelPictureStream::inFile(std::int64_t offset, std::int64_t count, std::int64_t base) const {
    // Offsets come from the file: keep every sum far from overflow.
    if (offset < 0 || count < 0 || base < 0 || base > m_fileSize) return false;
    if (offset > m_fileSize - base) return false;
    return count <= m_fileSize - base - offset;
}

// Each read overwrites m_buffer, so use or copy its content before the next one, readInt included.
// The count must stay below capacity to leave room for the closing NUL.
bool KelPictureStream::read(std::int64_t offset, std::int64_t count, std::int64_t base) {
    m_buffer[0] = '\0';
    if (count >= capacity || !inFile(offset, count, base)) return false;
    if (!m_source->read(position(offset, base), count, m_buffer)) {
        m_buffer[0] = '\0';
        return false;
    }
    m_buffer[count] = '\0';
    return true;
}

// The bytes 01 02 give 258 in big-endian order and 513 in little-endian. An empty result means
// unreadable, which keeps it apart from a stored 0.
std::optional<std::uint32_t> KelPictureStream::readInt(std::int64_t offset, int size,
                                                       std::int64_t base) {
    if (size != 1 && size != 2 && size != 4) return std::nullopt;
    if (!read(offset, size, base)) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<std::uint8_t>(m_buffer[m_bigEndian ? i : size - 1 - i]);
        v = (v << 8) | b;
    }
    return v;
}

bool KelPictureStream::matches(std::int64_t offset, int count, std::uint32_t expected) {
    const auto v = readInt(offset, count);
    return v && *v == expected;
}

// ---- parsers ----

std::int64_t KelJpegStream::parse(KelExifTagStore& store) {
    if (!matches(0, 2, 0xFFD8)) return -1;
    // The EXIF segment need not come first: most pictures start with a JFIF
    // (APP0) segment, and other APP1 segments (XMP) carry no TIFF block. Walk
    // the segments up to the image data.
    std::int64_t at = 2;
    std::int64_t tiff = -1;
    for (;;) {
        const auto lead = readInt(at, 1);
        const auto marker = readInt(at + 1, 1);
        if (!lead || *lead != 0xFF || !marker) break;
        if (*marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) {  // no length
            at += 2;
            continue;
        }
        if (*marker == 0xD9 || *marker == 0xDA) break;  // end of image, image data
        const auto length = readInt(at + 2, 2);
        if (!length || *length < 2) break;
        // Five bytes are compared by explicit length, since the text contains a NUL. The minimum
        // of 8 is the two length bytes plus the six-byte signature.
        if (*marker == 0xE1 && *length >= 8 && read(at + 4, 5) &&
            std::string(m_buffer, 5) == std::string("Exif\0", 5)) {
            // Marker, segment length and the six bytes of "Exif\0\0".
            tiff = at + 10;
            break;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        at += 2 + *length;
    }
    if (tiff < 0) {
        std::cerr << "Not an APP1 marker." << std::endl;
        return -1;
    }
    KelTiffHeaderStream header(*this, position(tiff));
    return header.parse(store);
}

std::int64_t KelTiffHeaderStream::parse(KelExifTagStore& store) {
    // The two letters are read as raw characters because the byte order isn't known yet; the check
    // for 42 and the numbers after it depend on what is set here.
    if (!read(0, 2)) return -1;
    if (m_buffer[0] == 'I' && m_buffer[1] == 'I')
        m_bigEndian = false;
    else if (m_buffer[0] == 'M' && m_buffer[1] == 'M')
        m_bigEndian = true;
    else
        return -1;
    if (!matches(2, 2, 42)) return -1;
    const auto ifd0 = readInt(4, 4);
    if (!ifd0) {
        exifError("the TIFF header is cut short");
        return -1;
    }
    if (!inFile(*ifd0, 2, m_base)) {
        exifError("IFD0 lies outside the file");
        return -1;
    }
    // The directory parser gets two origins: its own start for the entries, and the TIFF header
    // for the offsets stored in them.
    KelTiffIfdParser ifd(*this, position(*ifd0), m_bigEndian, m_base);
    return ifd.parse(store);
}

// Returns the next IFD's offset from the TIFF header, 0 for none or a rejected one, and -1 when
// the directory is cut short. A value outside the file costs just its own tag; the loop goes on.
std::int64_t KelTiffIfdParser::parse(KelExifTagStore& store) {
    const auto count = readInt(0, 2);
    if (!count) {
        exifError("the IFD lies outside the file");
        return -1;
    }
    std::optional<std::uint32_t> exifOffset;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entries are 12 bytes long after a two-byte count, so entry 3 starts at 2 + 36 = 38.
        const std::int64_t entry = 2 + 12 * static_cast<std::int64_t>(i);
        const auto tagField = readInt(entry, 2);
        const auto typeField = readInt(entry + 2, 2);
        const auto countField = readInt(entry + 4, 4);
        const auto valueField = readInt(entry + 8, 4);
        if (!tagField || !typeField || !countField || !valueField) {
            exifError("the IFD is cut short after " + std::to_string(i) + " entries");
            return -1;
        }
        const int tag = static_cast<int>(*tagField);
        const int type = static_cast<int>(*typeField);
        const std::uint32_t valueCount = *countField;
        const std::uint32_t valueOrOffset = *valueField;
        // Ignored inside the EXIF directory itself, so the descent goes one level deep at most.
        if (tag == kExifDirectoryTag && !m_exifDirectory && (type == 4 || type == 13) &&
            valueCount == 1)
            exifOffset = valueOrOffset;
        // Of the EXIF directory only what the table names: it holds many
        // makers' tags that would show as bare numbers.
        if (m_exifDirectory && !KelExifReader::isNamedTag(tag)) continue;
        std::string unit = KelExifReader::getTagUnit(tag);
        if (!unit.empty()) unit.insert(0, 1, ' ');

        switch (type) {
            case 2: {  // ASCII
                std::string text;
                // A text of capacity bytes or more isn't read; its tag is stored with an empty
                // value.
                if (valueCount < static_cast<std::uint32_t>(capacity)) {
                    const bool ok = valueCount <= 4 ? read(entry + 8, valueCount)
                                                    : read(valueOrOffset, valueCount, m_tiffBase);
                    if (!ok) {
                        exifError("the text of tag " + std::to_string(tag) +
                                  " lies outside the file");
                        break;
                    }
                    text = m_buffer;  // up to the first NUL
                }
                store.setTag(KelExifReader::getTagName(tag), QyValue(text));
                break;
            }
            case 1:    // BYTE
            case 3:    // SHORT
            case 4: {  // LONG
                if (isPointerTag(tag) || valueCount == 0) break;
                const int size = KelExifReader::getTypeSize(type);
                // Values that do not fit in the field stand at its offset.
                const bool inField = static_cast<std::uint64_t>(valueCount) * size <= 4;
                const auto v =
                    inField ? readInt(entry + 8, size) : readInt(valueOrOffset, size, m_tiffBase);
                if (!v) {
                    exifError("the value of tag " + std::to_string(tag) + " lies outside the file");
                    break;
                }
                const QyValue text = KelExifReader::getTagValueText(tag, static_cast<long>(*v));
                store.setTag(KelExifReader::getTagName(tag), QyValue(text.getText() + unit));
                break;
            }
            case 5: {  // RATIONAL
                if (valueCount == 0) break;
                // A rational takes 8 bytes, more than the field holds, so it always stands at the
                // offset.
                const auto num = readInt(valueOrOffset, 4, m_tiffBase);
                const auto den =
                    readInt(static_cast<std::int64_t>(valueOrOffset) + 4, 4, m_tiffBase);
                if (!num || !den) {
                    exifError("the value of tag " + std::to_string(tag) + " lies outside the file");
                    break;
                }
                if (*den == 0) break;
                const std::uint64_t q =
                    static_cast<std::uint64_t>(*num) / static_cast<std::uint64_t>(*den);
                store.setTag(KelExifReader::getTagName(tag), QyValue(std::to_string(q) + unit));
                break;
            }
            default:
                break;
        }
    }
    if (exifOffset) {
        // An offset outside the file or back to this directory is not read.
        if (!inFile(*exifOffset, 2, m_tiffBase) || position(*exifOffset, m_tiffBase) == m_base) {
            exifError("the EXIF directory lies outside the file or loops");
        } else {
            // Byte order and TIFF origin carry over from this directory. The result is ignored, so
            // an error in there doesn't change what this call returns.
            KelTiffIfdParser exif(*this, position(*exifOffset, m_tiffBase), m_bigEndian, m_tiffBase,
                                  true);
            exif.parse(store);
        }
    }
    const std::int64_t after = 2 + 12 * static_cast<std::int64_t>(*count);
    const auto next = readInt(after, 4);
    if (!next) {
        exifError("the IFD has no next-IFD offset");
        return -1;
    }
    // The next IFD is not read; an offset that leaves the file or points
    // back to this IFD is not handed on.
    if (*next != 0 && (!inFile(*next, 2, m_tiffBase) || position(*next, m_tiffBase) == m_base)) {
        exifError("the next IFD lies outside the file or loops");
        return 0;
    }
    return *next;
}
