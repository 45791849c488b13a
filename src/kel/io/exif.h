// The EXIF reader: the tags of the first image file directory of a JPEG
// picture and of its EXIF directory (where cameras put the capture date),
// as texts under their display names from the tag table.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qycore/qyvalue.h"

// Where a picture's parser puts the tags it finds.
class KelExifTagStore {
public:
    virtual ~KelExifTagStore() = default;
    virtual const QyValue& getTag(const std::string& name) const = 0;
    virtual void setTag(const std::string& name, const QyValue& value) = 0;
};

// Reads the tags of a picture at construction.
class KelExifReader : public KelExifTagStore {
public:
    using TagMap = std::map<std::string, QyValue>;

    explicit KelExifReader(const std::string& path);
    KelExifReader(const KelExifReader&) = default;
    KelExifReader& operator=(const KelExifReader&) = default;

    const QyValue& getTag(const std::string& name) const override;
    void setTag(const std::string& name, const QyValue& value) override;
    const std::string& getPath() const { return m_path; }
    const TagMap& getTags() const { return m_tags; }

    // The tag table, loaded once per process (a later call does nothing
    // until freeTagNames); records of tag code, sub code and text, up to a
    // record of tag code -100.
    static void loadTagNames(const std::string& path);
    static void freeTagNames();
    // The display name; "code " and the number for a tag the table lacks.
    static std::string getTagName(int tag);
    // Whether the tag table names the tag.
    static bool isNamedTag(int tag);
    static std::string getTagUnit(int tag);
    // The table's name of an enumerated value, else the number itself.
    static QyValue getTagValueText(int tag, long value);
    // Byte size of a TIFF field type, -1 for types that are not read by size.
    static int getTypeSize(int type);

private:
    std::string m_path;
    TagMap m_tags;
};

// The text of one tag of the picture at path (empty when it has none), the
// EXIF values of the object filters.
std::string getExifTagText(const std::string& path, const std::string& name);

// The bytes of an open picture file, read in blocks that a few are kept of:
// walking the segments of a picture goes to the file once per block, not
// once per segment, and the jumps of an IFD to its values mostly stay in
// the blocks already read.
class KelPictureFile {
public:
    KelPictureFile(std::istream& file, std::int64_t fileSize);

    // count bytes at pos into out; false when any of them could not be read.
    // The caller keeps pos and count inside the file.
    bool read(std::int64_t pos, std::int64_t count, char* out);
    std::istream& stream() const { return m_file; }

    static constexpr std::int64_t kBlockSize = 8192;
    static constexpr std::size_t kBlocks = 16;

private:
    struct Block {
        std::int64_t index = -1;
        std::int64_t size = 0;  // bytes read; short only at the end of the file
        std::uint64_t used = 0;
        std::vector<char> bytes;
    };
    const Block* block(std::int64_t index);

    std::istream& m_file;
    std::int64_t m_fileSize;
    std::array<Block, kBlocks> m_blocks;
    std::uint64_t m_clock = 0;
};

// A byte reader over an open picture file. Every read is checked against the
// size of the file: a read that would leave it gives nothing.
class KelPictureStream {
public:
    static constexpr int capacity = 1024;

    KelPictureStream(std::istream& file, std::int64_t fileSize, std::int64_t base, bool bigEndian);
    // A stream over the same file and its blocks, for the parser of a part
    // of it.
    KelPictureStream(const KelPictureStream& parent, std::int64_t base, bool bigEndian);
    virtual ~KelPictureStream() = default;

    // Parses the stream's block into the store. The header and IFD parsers
    // return the offset of the next IFD; every parser returns -1 when the
    // block could not be read.
    virtual std::int64_t parse(KelExifTagStore& store) = 0;

    std::int64_t position(std::int64_t offset) const { return m_base + offset; }
    static std::int64_t position(std::int64_t offset, std::int64_t otherBase) {
        return otherBase + offset;
    }
    // count bytes at base + offset into the buffer, NUL-terminated; false
    // (and an empty buffer) for a count of 1024 or more or bytes outside the file.
    bool read(std::int64_t offset, std::int64_t count, std::int64_t base);
    bool read(std::int64_t offset, std::int64_t count) { return read(offset, count, m_base); }
    // 1, 2 or 4 bytes in the stream's byte order; none on a short read.
    std::optional<std::uint32_t> readInt(std::int64_t offset, int size, std::int64_t base);
    std::optional<std::uint32_t> readInt(std::int64_t offset, int size) {
        return readInt(offset, size, m_base);
    }
    // The bytes there equal the value written in the stream's byte order.
    bool matches(std::int64_t offset, int count, std::uint32_t expected);

    const char* data() const { return m_buffer; }
    bool isBigEndian() const { return m_bigEndian; }
    void setBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    std::int64_t getBase() const { return m_base; }
    std::int64_t getFileSize() const { return m_fileSize; }
    // Whether count bytes at base + offset lie inside the file.
    bool inFile(std::int64_t offset, std::int64_t count, std::int64_t base) const;

protected:
    std::int64_t m_base;
    std::istream& m_file;
    std::shared_ptr<KelPictureFile> m_source;
    std::int64_t m_fileSize;
    char m_buffer[capacity + 1];
    bool m_bigEndian;
};

// The JPEG markers; hands the TIFF block of the APP1 segment on.
class KelJpegStream : public KelPictureStream {
public:
    KelJpegStream(std::istream& file, std::int64_t fileSize, std::int64_t base = 0)
        : KelPictureStream(file, fileSize, base, true) {}
    std::int64_t parse(KelExifTagStore& store) override;
};

// The TIFF header: byte order, the number 42 and the offset of IFD0.
class KelTiffHeaderStream : public KelPictureStream {
public:
    KelTiffHeaderStream(std::istream& file, std::int64_t fileSize, std::int64_t base)
        : KelPictureStream(file, fileSize, base, true) {}
    KelTiffHeaderStream(const KelPictureStream& parent, std::int64_t base)
        : KelPictureStream(parent, base, true) {}
    std::int64_t parse(KelExifTagStore& store) override;
};

// The entries of one IFD; value offsets count from tiffBase. IFD0 hands
// its EXIF directory on to a parser of its own, which keeps only the tags
// the table names and follows no further directory.
class KelTiffIfdParser : public KelPictureStream {
public:
    KelTiffIfdParser(std::istream& file, std::int64_t fileSize, std::int64_t base, bool bigEndian,
                     std::int64_t tiffBase, bool exifDirectory = false)
        : KelPictureStream(file, fileSize, base, bigEndian),
          m_tiffBase(tiffBase),
          m_exifDirectory(exifDirectory) {}
    KelTiffIfdParser(const KelPictureStream& parent, std::int64_t base, bool bigEndian,
                     std::int64_t tiffBase, bool exifDirectory = false)
        : KelPictureStream(parent, base, bigEndian),
          m_tiffBase(tiffBase),
          m_exifDirectory(exifDirectory) {}
    std::int64_t parse(KelExifTagStore& store) override;

private:
    std::int64_t m_tiffBase;
    bool m_exifDirectory;
};
