// The EXIF reader over JPEG files made here, in both byte orders, cut short
// and with crafted offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kel/io/exif.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An IFD entry as it goes into the file; data longer than 4 bytes goes to
// the data area behind the IFD.
struct Entry {
    // Decides which name, unit and value text from the tag table apply; 34665 is the pointer to
    // the EXIF directory.
    std::uint16_t tag;
    // The TIFF type code. The helpers below use 1 for BYTE, 2 for ASCII, 3 for SHORT, 4 for LONG
    // and 5 for RATIONAL.
    std::uint16_t type;
    // Counts values of the type, not bytes: a RATIONAL has count 1 but 8 bytes, and a text counts
    // its closing zero.
    std::uint32_t count;
    Bytes data;  // the value bytes, already in the file's byte order
};

// Builds TIFF blocks in one byte order. The value helpers return entries whose data is already in
// that order, so entries must go into a block of the writer that made them; tiff() then lays them
// out and works out the offsets.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : m_big(bigEndian) {}

    // Keeps the low 16 bits only. The value 0x0112 becomes 01 12 in big-endian order and 12 01 in
    // little-endian order.
    Bytes u16(std::uint32_t v) const {
        return m_big ? Bytes{Bytes::value_type(v >> 8), Bytes::value_type(v)}
                     : Bytes{Bytes::value_type(v), Bytes::value_type(v >> 8)};
    }
    Bytes u32(std::uint32_t v) const {
        Bytes b = m_big ? Bytes{Bytes::value_type(v >> 24), Bytes::value_type(v >> 16),
                                Bytes::value_type(v >> 8), Bytes::value_type(v)}
                        : Bytes{Bytes::value_type(v), Bytes::value_type(v >> 8),
                                Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)};
        return b;
    }
    // The closing zero belongs to the value and to its count, so a one-letter text has two bytes
    // and fits the value field, while four letters already need the data area.
    Entry ascii(std::uint16_t tag, const std::string& text) const {
        Bytes d(text.begin(), text.end());
        d.push_back(0);
        return {tag, 2, static_cast<std::uint32_t>(d.size()), d};
    }
    // Only two data bytes are made. tiff() pads them with zeros behind the value, which leaves a
    // SHORT at the start of the four-byte field in both byte orders, as TIFF wants it.
    Entry shortValue(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, u16(v)}; }
    Entry longValue(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }
    Entry byteValue(std::uint16_t tag, std::uint8_t v) const { return {tag, 1, 1, Bytes{v}}; }
    // Eight bytes, numerator first, so in IFD0 a rational is always stored through an offset.
    Entry rational(std::uint16_t tag, std::uint32_t num, std::uint32_t den) const {
        Bytes d = u32(num);
        const Bytes b = u32(den);
        d.insert(d.end(), b.begin(), b.end());
        return {tag, 5, 1, d};
    }

    // The TIFF block: header, IFD0 at offset 8, its data, and an optional
    // second IFD (standing for the EXIF sub-IFD) that IFD0 points to.
    Bytes tiff(const std::vector<Entry>& ifd0, const std::vector<Entry>& subIfd = {}) const {
        // The byte-order mark is the same letter twice, so it can be read before the order is
        // known.
        Bytes out = m_big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
        append(out, u16(42));
        // Offsets count from the start of the TIFF block, not of the JPEG file. Eight is the first
        // byte behind this header.
        append(out, u32(8));
        std::vector<Entry> entries = ifd0;
        std::size_t subAt = 0;
        if (!subIfd.empty()) {
            // The pointer has to be among the entries before dataAt is computed, because each
            // entry moves the data area by 12 bytes.
            entries.push_back(longValue(34665, 0));  // patched below
            subAt = entries.size() - 1;
        }
        // Header, entry count, 12 bytes for each entry and the offset of the next IFD. The 14
        // entries of cameraIfd give 8 + 2 + 168 + 4 = 182.
        std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
        Bytes data;
        std::uint32_t subOffset = 0;
        if (!subIfd.empty()) {
            // The sub-IFD comes first in the data area; its own data is inline.
            subOffset = dataAt;
            Bytes sub = u16(static_cast<std::uint32_t>(subIfd.size()));
            for (const Entry& e : subIfd) {
                append(sub, u16(e.tag));
                append(sub, u16(e.type));
                append(sub, u32(e.count));
                Bytes v = e.data;
                // Pads short values, but also cuts longer ones to four bytes. Entries passed for
                // the sub-IFD must therefore fit the value field.
                v.resize(4, 0);
                append(sub, v);
            }
            append(sub, u32(0));
            append(data, sub);
            // Replacing the placeholder changes neither the number of entries nor their size, so
            // dataAt and subOffset stay valid.
            entries[subAt] = longValue(34665, subOffset);
        }
        Bytes ifd = u16(static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            append(ifd, u16(e.tag));
            append(ifd, u16(e.type));
            append(ifd, u32(e.count));
            // A value of exactly four bytes is still held inline; the reader has to make the same
            // choice from type and count, since the entry carries no flag for it.
            if (e.data.size() <= 4) {
                Bytes v = e.data;
                v.resize(4, 0);
                append(ifd, v);
            } else {
                // The offset is taken before the data is appended, so it names the first byte of
                // this value. Values are packed without alignment: in cameraIfd the two first
                // texts take 6 and 7 bytes from 182, which puts the first rational at the odd
                // offset 195.
                append(ifd, u32(dataAt + static_cast<std::uint32_t>(data.size())));
                append(data, e.data);
            }
        }
        append(ifd, u32(0));  // no next IFD
        // The IFD must go out before the data, as dataAt assumed. Its size is now final, so the
        // offsets written into it hold.
        append(out, ifd);
        append(out, data);
        return out;
    }

    static void append(Bytes& to, const Bytes& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

private:
    bool m_big;
};

// Wraps a TIFF block into a minimal JPEG: start marker, one APP1 segment, an empty scan header and
// the end marker. The TIFF block begins at byte 12 of the result, and the file is 18 bytes longer
// than the block.
Bytes jpegWithApp1(const Bytes& tiff) {
    Bytes out{0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own two bytes and the six of the identifier, but not the
    // marker.
    const std::size_t len = tiff.size() + 8;
    // JPEG lengths are big-endian whatever order the TIFF block inside uses. The 247 bytes of the
    // camera block give 255, written as 00 FF.
    out.push_back(std::uint8_t(len >> 8));
    out.push_back(std::uint8_t(len));
    // The length 6 is given explicitly because the identifier ends in two zero bytes, at which a
    // plain C string would stop.
    for (char c : std::string("Exif\0\0", 6))
        out.push_back(std::uint8_t(c));
    TiffWriter::append(out, tiff);
    TiffWriter::append(out, Bytes{0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return out;
}

// The IFD0 of a camera picture, with the values the tests look for.
std::vector<Entry> cameraIfd(const TiffWriter& w) {
    // Of these 14 entries 11 lead to a tag. The ones with the zero denominator, the thumbnail
    // offset and the signed rational do not, as expectedCameraTags shows. The order here is also
    // the order of the data area, on which the truncation tests depend.
    return {
        w.ascii(271, "Canon"),
        w.ascii(272, "EOS 5D"),
        w.shortValue(274, 6),
        w.rational(282, 72, 1),
        w.rational(283, 1, 3),
        w.shortValue(296, 2),
        w.ascii(305, "A"),  // two bytes: held in the value field
        w.ascii(306, "2021:07:14 09:30:00"),
        w.longValue(256, 4000000000u),  // above the signed range
        w.byteValue(258, 8),
        w.rational(284, 0x80000000u, 0xFFFFFFFFu),  // INT_MIN / -1 if signed
        w.rational(286, 5, 0),                      // no value
        w.longValue(513, 1234),                     // thumbnail offset: skipped
        Entry{318, 10, 1, w.u32(0)},                // SRATIONAL: not read
    };
}

// The fixture gives each test a fresh directory and a small known tag table. The table belongs to
// KelExifReader as a whole, not to one reader, so it has to be reset around every test.
class ExifTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each record is a tag, a sub-code and a text: -1 gives the name, -2 the unit, and any
        // other sub-code the text for that value. The record with -100 ends the table. Tag 305 has
        // no record, so it is reported as "code 305".
        writeText("tags.cfg",
                  "271 -1 Make\n272 -1 Model\n274 -1 Orientation\n274 1 top-left\n"
                  "282 -1 XResolution\n282 -2 dpi\n283 -1 YResolution\n283 -2 dpi\n"
                  "296 -1 ResolutionUnit\n296 2 inch\n306 -1 DateTime\n256 -1 ImageWidth\n"
                  "256 -2 pixels\n258 -1 BitsPerSample\n284 -1 PlanarConfiguration\n"
                  "286 -1 XPosition\n33434 -1 ExposureTime\n-100 0 end\n");
        // Loading does nothing while a table is present, so the old one must go first or these
        // records would be ignored.
        KelExifReader::freeTagNames();
        KelExifReader::loadTagNames(path("tags.cfg"));
    }
    // Without this the small table would stay in place for whatever test runs next in the same
    // process.
    void TearDown() override { KelExifReader::freeTagNames(); }

    std::string path(const std::string& name) const { return m_dir.file(name); }
    void writeText(const std::string& name, const std::string& text) const {
        m_dir.write(name, text);
    }
    // Returns the full path of the written file, ready to hand to a reader. Writing the same name
    // again is how the loops below replace their picture.
    std::string writeBytes(const std::string& name, const Bytes& bytes) const {
        return m_dir.write(name, std::string(bytes.begin(), bytes.end()));
    }

    TempDir m_dir;
};

// What the reader makes of cameraIfd. Rationals are divided as unsigned integers, so 1/3 is "0
// dpi" and 0x80000000 / 0xFFFFFFFF is "0". Orientation 6 stays a number because the table only has
// a text for 1, while unit 2 becomes "inch".
const KelExifReader::TagMap expectedCameraTags = {
    {"Make", QyValue("Canon")},
    {"Model", QyValue("EOS 5D")},
    {"Orientation", QyValue("6")},
    {"XResolution", QyValue("72 dpi")},
    {"YResolution", QyValue("0 dpi")},
    {"ResolutionUnit", QyValue("inch")},
    {"code 305", QyValue("A")},
    {"DateTime", QyValue("2021:07:14 09:30:00")},
    {"ImageWidth", QyValue("4000000000 pixels")},
    {"BitsPerSample", QyValue("8")},
    {"PlanarConfiguration", QyValue("0")},
};

TEST_F(ExifTest, BothByteOrdersGiveTheSameTags) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        // The writer must also build the entries, since their data bytes already depend on the
        // order.
        TiffWriter w(big);
        const std::string file = writeBytes("cam.jpg", jpegWithApp1(w.tiff(cameraIfd(w))));
        KelExifReader reader(file);
        EXPECT_EQ(reader.getPath(), file);
        EXPECT_EQ(reader.getTags(), expectedCameraTags);
        EXPECT_EQ(reader.getTag("DateTime").getText(), "2021:07:14 09:30:00");
        // An unknown name yields an empty value instead of an error.
        EXPECT_TRUE(reader.getTag("Nothing").isEmpty());
    }
}

// A segment: marker, big-endian length (which counts itself) and payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    // For the 14 payload bytes of the JFIF segment the length is 16, written as 00 10. Payloads
    // must stay below 65534 bytes to fit the two length bytes.
    Bytes out{0xFF, marker, std::uint8_t((payload.size() + 2) >> 8),
              std::uint8_t(payload.size() + 2)};
    TiffWriter::append(out, payload);
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST_F(ExifTest, ExifSegmentIsFoundBehindOtherSegments) {
    // Binary payloads pass through std::string with an explicit length, because they contain zero
    // bytes.
    const Bytes jfif = segment(0xE0, text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    // XMP uses the same APP1 marker as EXIF, so the reader has to compare the identifier and go on
    // when it differs.
    const Bytes xmp = segment(0xE1, text(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)));
    const Bytes comment = segment(0xFE, text("made here"));
    const Bytes icc = segment(0xE2, text(std::string("ICC_PROFILE\0\1\1", 14)));
    const struct {
        const char* name;
        std::vector<Bytes> before;
    } cases[] = {
        {"APP0", {jfif}},
        {"APP0 XMP", {jfif, xmp}},
        {"comment APP2", {comment, icc}},
        {"fill bytes", {jfif, Bytes{0xFF, 0xFF}}},
    };
    for (bool big : {false, true}) {
        TiffWriter w(big);
        const Bytes exif = jpegWithApp1(w.tiff(cameraIfd(w)));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            Bytes file{0xFF, 0xD8};
            for (const Bytes& s : c.before)
                TiffWriter::append(file, s);
            // Skips the start marker that jpegWithApp1 put in front, since the file already has
            // its own.
            file.insert(file.end(), exif.begin() + 2, exif.end());
            ::testing::internal::CaptureStderr();
            KelExifReader reader(writeBytes("seg.jpg", file));
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(reader.getTags(), expectedCameraTags);
            // Walking over foreign segments is normal and must not print anything.
            EXPECT_EQ(err, "");
        }
    }
    // An EXIF segment behind the image data is not the picture's.
    TiffWriter w(false);
    const Bytes exif = jpegWithApp1(w.tiff(cameraIfd(w)));
    Bytes late{0xFF, 0xD8};
    TiffWriter::append(late, jfif);
    // Once the scan starts, compressed data follows that is not made of segments, so the walk has
    // to end there even though a complete EXIF segment comes later.
    TiffWriter::append(late, Bytes{0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34});
    late.insert(late.end(), exif.begin() + 2, exif.end());
    ::testing::internal::CaptureStderr();
    KelExifReader reader(writeBytes("late.jpg", late));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Not an APP1 marker."),
              std::string::npos);
    EXPECT_TRUE(reader.getTags().empty());
}

// The walk over the segments before the EXIF one survives any cut and any
// broken segment: fewer or no tags, never a read past the file.
TEST_F(ExifTest, BrokenSegmentsBeforeTheExifOneGiveFewerTags) {
    const Bytes jfif = segment(0xE0, text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffWriter w(big);
        const Bytes exif = jpegWithApp1(w.tiff(cameraIfd(w)));
        Bytes whole{0xFF, 0xD8};
        TiffWriter::append(whole, jfif);
        whole.insert(whole.end(), exif.begin() + 2, exif.end());
        // Cuts inside the walk and the EXIF identifier; the TIFF block itself
        // is cut in TruncatedPicturesGiveFewerTags.
        std::vector<std::size_t> cuts;
        // The bound is 2 + 18 + 20 = 40. That covers the start marker, the JFIF segment, the ten
        // bytes of APP1 marker, length and identifier, and the first ten bytes of the TIFF block:
        // its header and the entry count.
        for (std::size_t n = 0; n <= 2 + jfif.size() + 20; ++n)
            cuts.push_back(n);
        // The uncut file comes last on purpose of the check behind the loop: lastCount then holds
        // its number of tags, which shows that the earlier cuts were cuts of a readable file.
        cuts.push_back(whole.size());
        std::size_t lastCount = 0;
        for (std::size_t n : cuts) {
            SCOPED_TRACE(n);
            ::testing::internal::CaptureStderr();
            KelExifReader reader(writeBytes("cut.jpg", Bytes(whole.begin(), whole.begin() + n)));
            ::testing::internal::GetCapturedStderr();
            for (const auto& [name, value] : reader.getTags()) {
                auto it = expectedCameraTags.find(name);
                // Has to stop the test, because the next line dereferences the iterator.
                ASSERT_NE(it, expectedCameraTags.end()) << name;
                EXPECT_EQ(value, it->second) << name;
            }
            lastCount = reader.getTags().size();
        }
        EXPECT_EQ(lastCount, expectedCameraTags.size());
    }
    TiffWriter w(false);
    const Bytes exif = jpegWithApp1(w.tiff(cameraIfd(w)));
    const Bytes exifSegment(exif.begin() + 2, exif.end());
    // A length counts its own two bytes, so 0 and 1 are impossible, and following them would not
    // move the walk past the segment. The short identifier has a length of 6, which leaves four
    // payload bytes where the full identifier needs six.
    const struct {
        const char* name;
        Bytes before;
    } cases[] = {
        {"length 0", {0xFF, 0xE0, 0x00, 0x00}},
        {"length 1", {0xFF, 0xE0, 0x00, 0x01}},
        {"length past the end", {0xFF, 0xE0, 0xFF, 0xFF, 'J', 'F'}},
        {"no marker", {0x12, 0x34, 0x00, 0x04, 0, 0}},
        {"short EXIF identifier", {0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 'i', 'f', 0x12}},
        {"only fill bytes", Bytes(3000, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file{0xFF, 0xD8};
        TiffWriter::append(file, c.before);
        ::testing::internal::CaptureStderr();
        KelExifReader broken(writeBytes("broken.jpg", file));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(broken.getTags().empty());
        // A damaged file gets the same message as one that has no EXIF segment at all.
        EXPECT_NE(err.find("Not an APP1 marker."), std::string::npos);
        // Whatever follows a segment that cannot be walked over is not read.
        TiffWriter::append(file, exifSegment);
        ::testing::internal::CaptureStderr();
        KelExifReader followed(writeBytes("followed.jpg", file));
        ::testing::internal::GetCapturedStderr();
        // Only values are compared, not the number of tags: fill bytes may legally stand before a
        // marker, so the segment behind them may be found. A name outside the expected set makes
        // at() throw and fails the test.
        for (const auto& [name, value] : followed.getTags())
            EXPECT_EQ(value, expectedCameraTags.at(name)) << name;
    }
}

TEST_F(ExifTest, ValuesLongerThanTheValueFieldAreReadAtTheirOffset) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffWriter w(big);
        // Three SHORTs take 6 bytes and no longer fit the value field, so the entry holds an
        // offset. Two of them fill its four bytes exactly and stay inline.
        Bytes shorts = w.u16(8);
        TiffWriter::append(shorts, w.u16(9));
        TiffWriter::append(shorts, w.u16(10));
        Bytes longs = w.u32(4000);
        TiffWriter::append(longs, w.u32(3000));
        Bytes two = w.u16(2);
        TiffWriter::append(two, w.u16(3));
        const std::vector<Entry> entries = {
            {258, 3, 3, shorts},                // BitsPerSample 8, 9, 10
            {256, 4, 2, longs},                 // ImageWidth 4000, 3000
            {274, 1, 5, Bytes{6, 1, 2, 3, 4}},  // five BYTEs
            {296, 3, 2, two},                   // two SHORTs fill the field
        };
        KelExifReader reader(writeBytes("long.jpg", jpegWithApp1(w.tiff(entries))));
        // Of several values the reader reports the first: 8 of 8, 9, 10, and 4000 of 4000, 3000.
        // The table's units and value texts apply to it as to a single value.
        EXPECT_EQ(reader.getTags(), (KelExifReader::TagMap{{"BitsPerSample", QyValue("8")},
                                                           {"ImageWidth", QyValue("4000 pixels")},
                                                           {"Orientation", QyValue("6")},
                                                           {"ResolutionUnit", QyValue("inch")}}));
    }
}

// Cameras put the capture date in the EXIF directory: its tags are read
// where the table names them; the makers' other tags are left out.
TEST_F(ExifTest, NamedTagsOfTheExifSubIfdAreRead) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big);
        TiffWriter w(big);
        const Bytes tiff =
            w.tiff({w.shortValue(274, 1)}, {w.shortValue(296, 2), w.shortValue(41986, 1)});
        KelExifReader reader(writeBytes("sub.jpg", jpegWithApp1(tiff)));
        EXPECT_EQ(reader.getTags(), (KelExifReader::TagMap{{"Orientation", QyValue("top-left")},
                                                           {"ResolutionUnit", QyValue("inch")}}));
    }
}

TEST_F(ExifTest, PicturesWithoutExifGiveNoTags) {
    // A complete JPEG with a JFIF segment of length 16 followed directly by the end marker.
    const Bytes jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',  0,
                        1,    1,    0,    0,    1,    0,    1,   0,   0,   0xFF, 0xD9};
    ::testing::internal::CaptureStderr();
    KelExifReader app0(writeBytes("jfif.jpg", jfif));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app0.getTags().empty());
    EXPECT_NE(err.find("Not an APP1 marker."), std::string::npos);

    // Each case stops the reader at a different step: no bytes at all, a foreign signature,
    // nothing behind the start marker, an APP1 segment with another identifier, and a TIFF header
    // with 43 in place of 42.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"soi-only", {0xFF, 0xD8}},
        {"app1-not-tiff",
         {0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'h', 't', 't', 'p', 0, 0, 'x', 'm', 'p', 0}},
        {"bad-magic",
         {0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 43, 0, 8, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        KelExifReader reader(writeBytes(c.name, c.bytes));
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reader.getTags().empty());
    }
    KelExifReader missing(path("no-such-file.jpg"));
    EXPECT_TRUE(missing.getTags().empty());
    // Opening a directory can succeed on POSIX systems although reading from it fails, so this is
    // a separate case from the missing file.
    KelExifReader folder(m_dir.str());
    EXPECT_TRUE(folder.getTags().empty());
    // A plain open of a FIFO for reading blocks until someone opens it for writing, and no one
    // does here. If mkfifo failed, the path would just be a missing file and the next check would
    // prove nothing, hence the ASSERT.
    ASSERT_EQ(mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    KelExifReader pipe(path("pipe.jpg"));  // must not wait for a writer
    EXPECT_TRUE(pipe.getTags().empty());
}

// Every prefix of a good file reads without harm, and whatever tag it gives
// has the value of the whole file.
TEST_F(ExifTest, TruncatedPicturesGiveFewerTags) {
    for (bool big : {false, true}) {
        TiffWriter w(big);
        const Bytes whole = jpegWithApp1(w.tiff(cameraIfd(w)));
        std::size_t lastCount = 0;
        // The upper bound is included, so the last round reads the whole file and leaves its tag
        // count in lastCount; the first round reads an empty file.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE(n);
            ::testing::internal::CaptureStderr();
            KelExifReader reader(writeBytes("cut.jpg", Bytes(whole.begin(), whole.begin() + n)));
            ::testing::internal::GetCapturedStderr();
            for (const auto& [name, value] : reader.getTags()) {
                // A cut may remove a tag but must not change one: a text or number that lost some
                // of its bytes has to vanish instead of showing up shortened.
                auto it = expectedCameraTags.find(name);
                ASSERT_NE(it, expectedCameraTags.end()) << name;
                EXPECT_EQ(value, it->second) << name;
            }
            lastCount = reader.getTags().size();
        }
        EXPECT_EQ(lastCount, expectedCameraTags.size());
    }
}

TEST_F(ExifTest, CraftedOffsetsEndTheReadWithAnErrorLine) {
    TiffWriter w(false);
    struct Case {
        const char* name;
        Bytes tiff;
        KelExifReader::TagMap tags;
    };
    // Makes only the eight header bytes, so an IFD0 offset of 8 already points just behind the
    // block.
    auto header = [&](std::uint32_t ifd0) {
        Bytes t{'I', 'I'};
        TiffWriter::append(t, w.u16(42));
        TiffWriter::append(t, w.u32(ifd0));
        return t;
    };
    auto ifd = [&](std::initializer_list<Entry> entries, std::uint16_t count, std::uint32_t next) {
        Bytes t = header(8);
        TiffWriter::append(t, w.u16(count));
        for (const Entry& e : entries) {
            TiffWriter::append(t, w.u16(e.tag));
            TiffWriter::append(t, w.u16(e.type));
            TiffWriter::append(t, w.u32(e.count));
            TiffWriter::append(t, e.data);
        }
        TiffWriter::append(t, w.u32(next));
        return t;
    };
    // Tags read before or after the bad entry must survive it. A value whose offset lies outside
    // gives no tag, while a text that starts inside but claims 5000 bytes gives its tag with an
    // empty value.
    const Case cases[] = {
        {"ifd0-far-away", header(0xFFFFFFF0u), {}},
        {"ifd0-just-past-end", header(8), {}},
        {"entry-count-too-large",
         ifd({w.shortValue(274, 1)}, 0xFFFF, 0),
         {{"Orientation", QyValue("top-left")}}},
        {"text-offset-outside",
         ifd({Entry{271, 2, 100, w.u32(0xFFFFFF00u)}, w.shortValue(274, 1)}, 2, 0),
         {{"Orientation", QyValue("top-left")}}},
        {"text-too-long", ifd({Entry{271, 2, 5000, w.u32(8)}}, 1, 0), {{"Make", QyValue("")}}},
        {"exif-directory-is-ifd0",
         ifd({w.longValue(34665, 8), w.shortValue(274, 1)}, 2, 0),
         {{"Orientation", QyValue("top-left")}}},
        {"exif-directory-outside",
         ifd({w.longValue(34665, 0x7FFFFFF0u), w.shortValue(274, 1)}, 2, 0),
         {{"Orientation", QyValue("top-left")}}},
        {"rational-offset-outside", ifd({Entry{282, 5, 1, w.u32(0xFFFFFFFCu)}}, 1, 0), {}},
        {"shorts-offset-outside",
         ifd({Entry{258, 3, 3, w.u32(0xFFFFFFF0u)}, w.shortValue(274, 1)}, 2, 0),
         {{"Orientation", QyValue("top-left")}}},
        {"next-ifd-loops",
         ifd({w.shortValue(274, 1)}, 1, 8),
         {{"Orientation", QyValue("top-left")}}},
        {"next-ifd-outside",
         ifd({w.shortValue(274, 1)}, 1, 0x7FFFFFFF),
         {{"Orientation", QyValue("top-left")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // The crafted block gets a correct APP1 segment around it, so the reader reaches the TIFF
        // structure and fails there and not earlier.
        KelExifReader reader(writeBytes("crafted.jpg", jpegWithApp1(c.tiff)));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reader.getTags(), c.tags);
    }
}

// The EXIF directory's offset and contents come from the file like the rest:
// a bad one ends its own read and leaves the tags of IFD0.
TEST_F(ExifTest, CraftedExifDirectoriesEndTheirReadWithAnErrorLine) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffWriter w(big);
        // IFD0 at 8 with Orientation and the pointer, then `sub` at `subAt`.
        const std::uint32_t subAt = 8 + 2 + 12 * 2 + 4;
        // Type and count of the pointer are parameters because only a single LONG is accepted as a
        // pointer; the two cases that differ expect the directory to be left unread.
        auto tiff = [&](std::uint32_t pointer, std::uint16_t pointerType,
                        std::uint32_t pointerCount, const Bytes& sub) {
            Bytes t = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
            TiffWriter::append(t, w.u16(42));
            TiffWriter::append(t, w.u32(8));
            TiffWriter::append(t, w.u16(2));
            for (const Entry& e :
                 {w.shortValue(274, 1), Entry{34665, pointerType, pointerCount, w.u32(pointer)}}) {
                TiffWriter::append(t, w.u16(e.tag));
                TiffWriter::append(t, w.u16(e.type));
                TiffWriter::append(t, w.u32(e.count));
                Bytes v = e.data;
                v.resize(4, 0);
                TiffWriter::append(t, v);
            }
            TiffWriter::append(t, w.u32(0));
            TiffWriter::append(t, sub);
            return t;
        };
        // The stated count is independent of the entries written, so a directory can claim more
        // than it holds. Without withNext it ends right behind its last entry.
        auto directory = [&](std::uint16_t count, std::initializer_list<Entry> entries,
                             bool withNext = true) {
            Bytes d = w.u16(count);
            for (const Entry& e : entries) {
                TiffWriter::append(d, w.u16(e.tag));
                TiffWriter::append(d, w.u16(e.type));
                TiffWriter::append(d, w.u32(e.count));
                Bytes v = e.data;
                v.resize(4, 0);
                TiffWriter::append(d, v);
            }
            if (withNext) TiffWriter::append(d, w.u32(8));  // back to IFD0: not followed
            return d;
        };
        // The two possible results: the directory was refused as a whole, or its good entry was
        // read before or beside the bad part.
        const KelExifReader::TagMap ifd0Only = {{"Orientation", QyValue("top-left")}};
        const KelExifReader::TagMap withUnit = {{"Orientation", QyValue("top-left")},
                                                {"ResolutionUnit", QyValue("inch")}};
        const Entry unit = w.shortValue(296, 2);
        // The loop cases point back to IFD0 or to the directory itself, so a reader that followed
        // pointers from inside the directory would never finish. The offsets 10 and 0 lead into
        // IFD0's entries and the header, whose bytes are not a sensible directory.
        const struct {
            const char* name;
            Bytes tiff;
            KelExifReader::TagMap tags;  // empty: only that nothing breaks
        } cases[] = {
            {"read", tiff(subAt, 4, 1, directory(1, {unit})), withUnit},
            {"loops-back-to-ifd0", tiff(subAt, 4, 1, directory(2, {unit, w.longValue(34665, 8)})),
             withUnit},
            {"points-to-itself", tiff(subAt, 4, 1, directory(2, {unit, w.longValue(34665, subAt)})),
             withUnit},
            {"count-too-large", tiff(subAt, 4, 1, directory(0xFFFF, {unit}, false)), withUnit},
            {"cut-in-an-entry",
             [&] {
                 // The count says two entries, but of the second only the two tag bytes exist. Tag
                 // 306 has a name in the table, so a reader that accepted the partial entry would
                 // risk an extra DateTime.
                 Bytes t = tiff(subAt, 4, 1, directory(2, {unit}, false));
                 TiffWriter::append(t, w.u16(306));
                 return t;
             }(),
             withUnit},
            {"no-next-offset", tiff(subAt, 4, 1, directory(1, {unit}, false)), withUnit},
            {"count-cut", tiff(subAt, 4, 1, Bytes{0}), ifd0Only},
            {"just-past-the-end", tiff(subAt, 4, 1, {}), ifd0Only},
            {"far-away", tiff(0xFFFFFFFFu, 4, 1, directory(1, {unit})), ifd0Only},
            {"into-ifd0", tiff(10, 4, 1, {}), {}},
            {"into-the-header", tiff(0, 4, 1, {}), {}},
            {"a-short-pointer", tiff(subAt, 3, 1, directory(1, {unit})), ifd0Only},
            {"two-pointers", tiff(subAt, 4, 2, directory(1, {unit})), ifd0Only},
            {"text-outside",
             tiff(subAt, 4, 1, directory(2, {unit, Entry{36867, 2, 20, w.u32(0xFFFFFFF0u)}})),
             withUnit},
            {"text-huge",
             tiff(subAt, 4, 1, directory(2, {unit, Entry{36867, 2, 0xFFFFFFFFu, w.u32(8)}})),
             withUnit},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ::testing::internal::CaptureStderr();
            KelExifReader reader(writeBytes("crafted.jpg", jpegWithApp1(c.tiff)));
            ::testing::internal::GetCapturedStderr();
            // The empty map here means "no expectation", unlike in the test above. The reader has
            // still run over the file by then, which is the point of those cases.
            if (!c.tags.empty()) {
                EXPECT_EQ(reader.getTags(), c.tags);
            }
        }
    }
}

TEST_F(ExifTest, TagTableLookups) {
    EXPECT_EQ(KelExifReader::getTagName(274), "Orientation");
    // A tag without a name in the table falls back to "code" and its number, so no tag is ever
    // nameless.
    EXPECT_EQ(KelExifReader::getTagName(305), "code 305");
    EXPECT_EQ(KelExifReader::getTagUnit(282), "dpi");
    EXPECT_EQ(KelExifReader::getTagUnit(274), "");
    EXPECT_EQ(KelExifReader::getTagValueText(274, 1).getText(), "top-left");
    // A value without a text of its own is given as its number.
    EXPECT_EQ(KelExifReader::getTagValueText(274, 6).getText(), "6");
    EXPECT_EQ(KelExifReader::getTypeSize(3), 2);
    // Type 11 is not one the reader handles, and -1 says so; callers have to check for it before
    // multiplying by a count.
    EXPECT_EQ(KelExifReader::getTypeSize(11), -1);

    // A later load does nothing while a table is there.
    writeText("other.cfg", "274 -1 Turned\n");
    KelExifReader::loadTagNames(path("other.cfg"));
    EXPECT_EQ(KelExifReader::getTagName(274), "Orientation");

    // TearDown frees the table again after this, so freeing twice in a row has to work. Lookups
    // without a table give the same fallbacks as for unknown tags.
    KelExifReader::freeTagNames();
    EXPECT_EQ(KelExifReader::getTagName(274), "code 274");
    EXPECT_EQ(KelExifReader::getTagUnit(282), "");
}

TEST_F(ExifTest, TagTableFileFormat) {
    // A sub-code of -1 checks the name of the tag, any other the text of that value. The record
    // behind -100 and the one behind a line that does not start with a number must both be absent.
    const struct {
        const char* name;
        const char* text;
        int tag;
        int sub;
        // May be null only where sub is -1, because the other branch compares with it directly.
        const char* expected;  // null: absent
    } cases[] = {
        {"stops-at-minus-100", "274 -1 Orientation\n-100 0 end\n306 -1 DateTime\n", 306, -1,
         nullptr},
        {"read-to-its-end", "274 -1 Orientation\n306 -1 DateTime", 306, -1, "DateTime"},
        {"quoted-text", "259 6 \"JPEG (old-style)\"\n", 259, 6, "JPEG (old-style)"},
        {"later-record-wins", "274 -1 A\n274 -1 B\n", 274, -1, "B"},
        {"bad-record-ends", "274 -1 A\nxyz 1 B\n306 -1 DateTime\n", 306, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText("t.cfg", c.text);
        // SetUp has already loaded its table, so without this the file just written would be
        // ignored.
        KelExifReader::freeTagNames();
        KelExifReader::loadTagNames(path("t.cfg"));
        const std::string name = KelExifReader::getTagName(c.tag);
        if (c.sub == -1)
            EXPECT_EQ(name, c.expected ? std::string(c.expected) : "code " + std::to_string(c.tag));
        else
            EXPECT_EQ(KelExifReader::getTagValueText(c.tag, c.sub).getText(), c.expected);
    }
}

// Runs against the real configuration file instead of the small table, so it fails when one of
// these common records is lost or renamed there.
TEST_F(ExifTest, ShippedTagTableNamesTheFirstIfdTags) {
    KelExifReader::freeTagNames();
    KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
    EXPECT_EQ(KelExifReader::getTagName(306), "DateTime");
    EXPECT_EQ(KelExifReader::getTagName(271), "Make");
    EXPECT_EQ(KelExifReader::getTagName(33432), "Copyright");
    EXPECT_EQ(KelExifReader::getTagValueText(274, 1).getText(), "top-left");
    EXPECT_EQ(KelExifReader::getTagValueText(274, 8).getText(), "left-bottom");
    EXPECT_EQ(KelExifReader::getTagValueText(296, 2).getText(), "inch");
    EXPECT_EQ(KelExifReader::getTagValueText(259, 6).getText(), "JPEG (old-style)");
    EXPECT_EQ(KelExifReader::getTagUnit(256), "pixels");
}

// A picture in memory that counts how often the reader goes to the file.
class CountingBuffer : public std::streambuf {
public:
    // The whole picture becomes the get area at once, so no refill is ever needed and reading past
    // the last byte ends the stream. The get area points into m_bytes, which must not change or
    // move afterwards.
    explicit CountingBuffer(const Bytes& bytes)
        : m_bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {
        char* begin = m_bytes.data();
        setg(begin, begin, begin + m_bytes.size());
    }
    int seeks = 0;
    int reads = 0;

protected:
    // Turns the three kinds of seek into an absolute position and passes it on to seekpos. A
    // relative seek thus counts twice, which only makes the limit in the test stricter.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        ++seeks;
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : off_type(m_bytes.size());
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        ++seeks;
        // The position right behind the last byte is allowed, as in a file. Anything further
        // returns -1, the stream library's sign of failure, and leaves the read position alone.
        if (pos < 0 || pos > pos_type(off_type(m_bytes.size()))) return pos_type(off_type(-1));
        setg(eback(), eback() + off_type(pos), egptr());
        return pos;
    }
    // Counts block reads only. Single characters taken with get() come straight from the get area
    // and are not seen here.
    std::streamsize xsgetn(char* out, std::streamsize count) override {
        ++reads;
        return std::streambuf::xsgetn(out, count);
    }

private:
    std::string m_bytes;
};

class MapStore : public KelExifTagStore {
public:
    const QyValue& getTag(const std::string& name) const override {
        // The result is a reference, so the empty value for unknown names has to outlive the call.
        static const QyValue empty;
        auto it = tags.find(name);
        return it == tags.end() ? empty : it->second;
    }
    // A tag set twice keeps its last value.
    void setTag(const std::string& name, const QyValue& value) override { tags[name] = value; }
    KelExifReader::TagMap tags;
};

// Empty segments (a marker and the length 2) before the EXIF one.
Bytes jpegBehindEmptySegments(int segments, const Bytes& exif) {
    // Each empty segment takes four bytes, so the EXIF segment's marker ends up at offset 2 + 4 *
    // segments.
    Bytes file{0xFF, 0xD8};
    for (int i = 0; i < segments; ++i)
        TiffWriter::append(file, Bytes{0xFF, 0xE3, 0x00, 0x02});
    file.insert(file.end(), exif.begin() + 2, exif.end());
    return file;
}

// The walk over the segments costs reads in proportion to the bytes, not
// a seek and reads per segment: a long walk goes to the file a few times.
TEST_F(ExifTest, ManySegmentsAreReadThroughABuffer) {
    TiffWriter w(false);
    const Bytes file = jpegBehindEmptySegments(20000, jpegWithApp1(w.tiff(cameraIfd(w))));
    CountingBuffer buffer(file);
    std::istream in(&buffer);
    MapStore store;
    // The parser gets the stream and the size separately, so it need not seek to the end to learn
    // the length, and the tags go to the store instead of a KelExifReader.
    KelJpegStream jpeg(in, static_cast<std::int64_t>(file.size()));
    jpeg.parse(store);
    EXPECT_EQ(store.tags, expectedCameraTags);
    // One seek or read for each segment would already make 20000 calls over these 80 KB, so the
    // limit leaves ample room for a buffered walk but none for an unbuffered one.
    EXPECT_LT(buffer.seeks + buffer.reads, 100);
}

// The reader's buffer holds parts of the file: a segment, an IFD or a value
// that spans the border of two parts reads as one anywhere in the file, and
// cuts still give fewer tags, never bytes from outside the file.
TEST_F(ExifTest, TagsAreTheSameWhereverTheExifSegmentLies) {
    for (bool big : {false, true}) {
        TiffWriter w(big);
        const Bytes exif = jpegWithApp1(w.tiff(cameraIfd(w)));
        // The numbers near 4096 and 8192 put the EXIF marker just before and behind offsets 16384
        // and 32768: 4095 segments give 16382, 4096 give 16386. Header, entries and values so
        // cross such a border at different places.
        for (int segments : {0, 1, 4090, 4093, 4094, 4095, 4096, 4100, 8190, 8191, 8192, 12000}) {
            SCOPED_TRACE(std::to_string(segments) + (big ? " MM" : " II"));
            const Bytes file = jpegBehindEmptySegments(segments, exif);
            EXPECT_EQ(KelExifReader(writeBytes("far.jpg", file)).getTags(), expectedCameraTags);
            // Cut inside the EXIF segment: a part of the tags at most.
            for (std::size_t keep : {file.size() - 20, file.size() - exif.size() / 2}) {
                Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
                ::testing::internal::CaptureStderr();
                const KelExifReader::TagMap tags =
                    KelExifReader(writeBytes("cut.jpg", cut)).getTags();
                ::testing::internal::GetCapturedStderr();
                // Strictly fewer, because both cuts remove at least one value that the whole file
                // provides.
                EXPECT_LT(tags.size(), expectedCameraTags.size());
                for (const auto& [name, value] : tags)
                    EXPECT_EQ(expectedCameraTags.at(name), value) << name;
            }
        }
    }
    // A segment length that runs past the end, behind a long walk.
    Bytes bad = jpegBehindEmptySegments(9000, Bytes{0xFF, 0xD8});
    // The length claims 0xFFF0 bytes but only the identifier follows, so the file ends before any
    // TIFF header.
    TiffWriter::append(bad, Bytes{0xFF, 0xE1, 0xFF, 0xF0, 'E', 'x', 'i', 'f', 0, 0});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(KelExifReader(writeBytes("bad.jpg", bad)).getTags().empty());
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
