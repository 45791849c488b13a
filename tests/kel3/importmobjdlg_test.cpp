// The Import Pictures dialog offscreen: a folder of JPEG files made here,
// with EXIF dates in both byte orders and behind a JFIF segment, imported
// into events dated from the pictures; the folder scan that keeps nothing
// in the framework; a change of database; the messages and the modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "kel/io/exif.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/knotify.h"
#include "kel/model/mobject.h"
#include "kel/time/kgcal.h"
#include "kel/time/ktime.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/dialogs/importmobjdlg.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxpath.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

// One shared instance serves all tests, so databases and pending notifications stay until a test
// or SetUp removes them.
KelApplication* model() {
    return KelApplication::instance(0);
}

// A small picture as Qt writes it: SOI, then the JFIF APP0 segment.
std::string plainJpeg() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// A TIFF block with one IFD holding "DateTime", in either byte order.
std::string tiffWithDate(const std::string& dateTime, bool bigEndian) {
    // Two bytes in the chosen order: 0x0132 becomes 01 32 in big endian and 32 01 in little
    // endian.
    auto u16 = [bigEndian](unsigned v) {
        return bigEndian ? std::string{char(v >> 8), char(v & 0xFF)}
                         : std::string{char(v & 0xFF), char(v >> 8)};
    };
    // The halves are ordered like the bytes within them, so 26 becomes 00 00 00 1A or 1A 00 00 00.
    auto u32 = [&](unsigned v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    std::string tiff = bigEndian ? "MM" : "II";
    // Offsets count from the start of the TIFF block. The header is 8 bytes long, so the IFD
    // follows at 8.
    tiff += u16(42) + u32(8);
    tiff += u16(1);                                    // one entry
    // The text lies behind the IFD: 8 bytes of header, 2 for the count, 12 for the entry and 4 for
    // the link to the next IFD make 26.
    tiff += u16(0x0132) + u16(2) + u32(20) + u32(26);  // DateTime, ASCII, 20 bytes at 26
    tiff += u32(0);                                    // no next IFD
    tiff += dateTime;
    // Cuts or fills the text to the 20 bytes its entry promises: 19 characters of a date and the
    // closing null.
    tiff.resize(26 + 20, '\0');
    return tiff;
}

// A TIFF block as cameras write it: IFD0 with "DateTime" and the pointer to
// the EXIF directory, which holds DateTimeOriginal and DateTimeDigitized.
// An empty text leaves its tag out.
std::string cameraTiff(const std::string& dateTime, const std::string& original,
                       const std::string& digitized, bool bigEndian) {
    auto u16 = [bigEndian](unsigned v) {
        return bigEndian ? std::string{char(v >> 8), char(v & 0xFF)}
                         : std::string{char(v & 0xFF), char(v >> 8)};
    };
    auto u32 = [&](unsigned v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    // Tag and text of each entry, kept apart by directory because the offsets can be worked out
    // only when both counts are known.
    std::vector<std::pair<unsigned, std::string>> ifd0, exif;
    if (!dateTime.empty()) ifd0.emplace_back(0x0132, dateTime);
    if (!original.empty()) exif.emplace_back(0x9003, original);
    if (!digitized.empty()) exif.emplace_back(0x9004, digitized);
    // Two bytes for the count, twelve for each entry and four for the next link; the one added is
    // the pointer to the EXIF directory. With DateTime this gives 2 + 24 + 4 = 30.
    const unsigned ifd0Size = 2 + 12 * unsigned(ifd0.size() + 1) + 4;
    // Right behind IFD0: 8 + 30 = 38 when DateTime is there.
    const unsigned exifAt = 8 + ifd0Size;
    // The texts follow both directories. With DateTime and two dates in the EXIF directory they
    // start at 38 + 2 + 24 + 4 = 68.
    const unsigned textsAt = exifAt + 2 + 12 * unsigned(exif.size()) + 4;
    std::string texts;
    // Writes the entries of one directory and puts their texts into the shared block. Each offset
    // is taken from the size of that block before its own text is added, so the two calls never
    // point at the same place.
    auto entries = [&](const std::vector<std::pair<unsigned, std::string>>& tags) {
        std::string out;
        for (const auto& [tag, text] : tags) {
            out += u16(tag) + u16(2) + u32(20) + u32(textsAt + unsigned(texts.size()));
            std::string field = text;
            // Each field takes the full 20 bytes its entry names, so the texts stand 20 bytes
            // apart.
            field.resize(20, '\0');
            texts += field;
        }
        return out;
    };
    std::string tiff = bigEndian ? "MM" : "II";
    tiff += u16(42) + u32(8);
    tiff += u16(unsigned(ifd0.size() + 1)) + entries(ifd0);
    // The pointer comes after DateTime because the entries of an IFD stand in ascending order of
    // their tags. Its value is the offset itself and not a text.
    tiff += u16(0x8769) + u16(4) + u32(1) + u32(exifAt);  // ExifIFDPointer
    tiff += u32(0);
    tiff += u16(unsigned(exif.size())) + entries(exif) + u32(0);
    // The directories end exactly at textsAt, so the texts must be appended here with nothing in
    // between.
    return tiff + texts;
}

// Where the EXIF segment goes: right behind the start marker, or behind the JFIF segment that Qt
// writes first.
enum class Place { AFTER_SOI, AFTER_JFIF };

// Qt's JPEG with an APP1 "Exif" segment put in by hand.
std::string jpegWithTiff(const std::string& tiff, Place place) {
    const std::string jpeg = plainJpeg();
    // The length of a segment counts its own two bytes and the six of the "Exif" mark, but not the
    // marker: a block of 46 bytes gives 54.
    const std::size_t length = tiff.size() + 8;
    // Segment lengths are big endian in a JPEG, whatever the byte order of the TIFF block inside.
    std::string app1 = {'\xFF', '\xE1', char(length >> 8), char(length & 0xFF)};
    // The size is given because the text holds null characters, at the first of which the string
    // would otherwise end.
    app1 += std::string("Exif\0\0", 6) + tiff;
    std::size_t at = 2;
    if (place == Place::AFTER_JFIF) {
        EXPECT_EQ(jpeg.substr(2, 2), std::string("\xFF\xE0", 2));
        // Start marker and segment marker take four bytes, and the length counts itself, so a JFIF
        // segment of length 16 ends at 20. The casts keep bytes above 0x7F from turning negative.
        at = 4 + ((std::size_t(std::uint8_t(jpeg[4])) << 8) | std::uint8_t(jpeg[5]));
    }
    return jpeg.substr(0, at) + app1 + jpeg.substr(at);
}

std::string exifJpeg(const std::string& dateTime, bool bigEndian, Place place) {
    return jpegWithTiff(tiffWithDate(dateTime, bigEndian), place);
}

std::string cameraJpeg(const std::string& dateTime, const std::string& original,
                       const std::string& digitized, bool bigEndian) {
    return jpegWithTiff(cameraTiff(dateTime, original, digitized, bigEndian), Place::AFTER_JFIF);
}

// A line of text typed into the box's edit, as the user does.
void typeInto(QComboBox* box, const QString& text) {
    // Goes through key events because setText does not send textEdited, and the dialog tells a
    // typed name from a chosen entry. An empty text just erases what is there.
    QLineEdit* edit = box->lineEdit();
    edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        // The edit inserts the text the event carries, so no key code is needed for the character.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &key);
    }
}

// The names of the operations in the order they were posted, so that a test can compare a whole
// run with a list of words.
std::vector<std::string> ops(const KelNotificationQueue& queue) {
    std::vector<std::string> out;
    for (const KelNotification& n : queue)
        out.push_back(KelNotification::opName(n.getOp()));
    return out;
}

long countOf(const std::vector<std::string>& all, const std::string& op) {
    return std::count(all.begin(), all.end(), op);
}

// Reads a date in the form EXIF writes it, so the expected times are given with the same text as
// in the picture.
KelTime exifTime(const std::string& text) {
    return KelTime(text, "YYYY:MM:DD HH24:MI:SS", KelTimeModifier::NONE,
                   KelGregorianCalendar::getInstance());
}

}  // namespace

// Two databases, each with events of its own, and a dialog driven by its buttons. A test queues
// the answers of the file browser, presses OK and then looks at the posted notifications, which
// stay queued until dispatch is called.
class PictureImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tag names come from the program's own data folder and are loaded before a picture is
        // read; the home folder set next is the empty temporary one.
        KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
        model()->setHomeDir(dir.str());
        language = model()->getCurrentLanguage();
        trips = makeDatabase("Trips", {L"Work", L"Birthdays"});
        other = makeDatabase("Other", {L"Garden"});
        // Drops what the setup posted, since the tests compare the queue with exact lists.
        model()->discardPending();
    }

    // Ids follow the order of the names from 1, so in the trips "Work" is 1 and "Birthdays" is 2,
    // and "Garden" is 1 in the other database.
    std::uint32_t makeDatabase(const std::string& name, const std::vector<std::wstring>& names) {
        const std::uint32_t dbid = model()->newDatabase();
        KelDatabaseInstance& db = model()->getDatabases().getDatabase(dbid);
        db.setName(name);
        for (const std::wstring& eventName : names) {
            KelEvent event;
            event.setName(language, eventName);
            db.addEvent(event);
        }
        return dbid;
    }

    KelDatabaseInstance& db(std::uint32_t dbid) {
        return model()->getDatabases().getDatabase(dbid);
    }

    // The dialog is not run modally here, so OnInitDialog, which fills its boxes, is called by
    // hand.
    std::unique_ptr<KelImportMobjDlg> open(const KelUIdent& target) {
        auto dialog = std::make_unique<KelImportMobjDlg>(standInContext(), target);
        dialog->OnInitDialog();
        return dialog;
    }
    // Adds the chosen folder's pictures.
    void addFolder(KelImportMobjDlg& dialog, const std::string& folder) {
        // The answer has to be queued before the click, because the click asks for the folder at
        // once. Without an answer the browser counts as cancelled.
        services.fileAnswers.push_back(QString::fromStdString(folder));
        // The controls carry their number as object name, by which the tests find them.
        dialog.findChild<QPushButton*>(QString::number(KelImportMobjDlg::IDC_ADD_FOLDER))->click();
    }
    // Each click takes one answer, so the files are added one by one in the order given, and a
    // path named twice is added twice.
    void addFiles(KelImportMobjDlg& dialog, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            services.fileAnswers.push_back(QString::fromStdString(path));
            dialog.findChild<QPushButton*>(QString::number(KelImportMobjDlg::IDC_ADD))->click();
        }
    }
    static void check(KelImportMobjDlg& dialog, int id) {
        dialog.findChild<QRadioButton*>(QString::number(id))->setChecked(true);
    }
    static QStringList listed(KelImportMobjDlg& dialog) {
        QStringList out;
        for (int i = 0; i < dialog.fileList()->count(); ++i)
            out << dialog.fileList()->item(i)->text();
        return out;
    }

    // The events of a database by name; names must be unique here.
    std::map<std::wstring, KelEvent*> eventsByName(std::uint32_t dbid) {
        std::map<std::wstring, KelEvent*> out;
        for (const auto& [id, event] : db(dbid).getEvents())
            out[event->getName(language)] = event;
        return out;
    }
    // What an object aggregates, as (reference kind, id) pairs.
    std::vector<std::pair<int, std::uint32_t>> aggregated(std::uint32_t dbid, const KelObject* o) {
        // References that are no aggregation are left out. The order of the database is kept, so
        // the tests can check the order of children and pictures too.
        std::vector<std::pair<int, std::uint32_t>> out;
        for (const KelReference& r : db(dbid).getReferences(o->getOid().getLid()))
            if (r.isAggregation()) out.emplace_back(r.getKind(), r.getId());
        return out;
    }
    std::wstring pictureName(std::uint32_t dbid, std::uint32_t id) {
        return db(dbid).getMObjects().find(id)->getName(language);
    }
    // Each picture of the trips by file name, with the start of its time.
    std::map<std::string, KelTime> picturesByFile() {
        // Keyed by the last part of the path, so the file names must differ within a test.
        std::map<std::string, KelTime> dated;
        for (const auto& [id, picture] : db(trips).getMObjects().getMObjects())
            dated[NoxPath(picture->getUrl(false)).getLastComponent()] =
                picture->getWhen().getStart(KelTimeUnit::SECOND);
        return dated;
    }
    // Each case's file is dated by its capture date, or left out without one.
    template <typename Cases>
    void expectDated(const Cases& cases) {
        std::map<std::string, KelTime> dated = picturesByFile();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            if (!c.date) {
                // A null date stands for a picture that must not have been imported at all.
                EXPECT_EQ(dated.count(c.file), 0u);
                continue;
            }
            // Ends the comparison here, since the lookup below would add an empty time under the
            // missing name.
            ASSERT_EQ(dated.count(c.file), 1u);
            EXPECT_EQ(dated[c.file], exifTime(c.date));
        }
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    int language = 0;
    std::uint32_t trips = 0;
    std::uint32_t other = 0;
};

TEST_F(PictureImportTest, AFolderOfPicturesLandsUnderDatedChildEvents) {
    const std::string trip = dir.file("pictures/trip");
    dir.write("pictures/trip/beach.jpg", exifJpeg("2005:07:14 10:00:00", false, Place::AFTER_JFIF));
    dir.write("pictures/trip/more/dunes.jpg",
              exifJpeg("2005:07:14 18:30:00", true, Place::AFTER_JFIF));
    // The upper case ending has a pattern of its own in the scan, "*.JPG".
    dir.write("pictures/trip/Port.JPG", exifJpeg("2005:07:20 09:15:00", true, Place::AFTER_SOI));
    dir.write("pictures/trip/nodate.jpg", plainJpeg());
    // The ending decides and not the content: this is a JPEG, but no pattern asks for png.
    dir.write("pictures/trip/skipped.png", plainJpeg());
    // "Jpg" fits neither "*.jpg" nor "*.JPG", so the file is not listed although its date is
    // sound.
    dir.write("pictures/trip/mixed.Jpg", exifJpeg("2005:07:14 11:00:00", false, Place::AFTER_SOI));
    // Beside the chosen folder, not in it.
    dir.write("pictures/elsewhere.jpg", exifJpeg("1999:01:01 00:00:00", false, Place::AFTER_SOI));

    // An empty local id: the target names the database but no event.
    auto dialog = open(KelUIdent(trips, KelLIdent()));
    EXPECT_EQ(dialog->windowTitle(), "ZO-RAK - Import Pictures");
    EXPECT_EQ(dialog->databaseCombo()->currentText(), "Trips");
    EXPECT_TRUE(
        dialog->findChild<QRadioButton*>(QString::number(KelImportMobjDlg::IDC_CHILD_PER_YMD))
            ->isChecked());
    EXPECT_FALSE(
        dialog->findChild<QRadioButton*>(QString::number(KelImportMobjDlg::IDC_CHILD_PER_FILE))
            ->isEnabled());
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QString::number(KelImportMobjDlg::IDC_AUTO_ADJUST))
                    ->isChecked());
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QString::number(KelImportMobjDlg::IDC_SKIP_UNDEFINED))
                    ->isChecked());
    EXPECT_EQ(dialog->fileCountLabel()->text(), "Files: 0");

    addFolder(*dialog, trip);
    // The subfolder is searched as well. Port.JPG is last because the files of the pattern "*.JPG"
    // follow those of "*.jpg".
    EXPECT_EQ(listed(*dialog), QStringList({QString::fromStdString(trip + "/beach.jpg"),
                                            QString::fromStdString(trip + "/more/dunes.jpg"),
                                            QString::fromStdString(trip + "/nodate.jpg"),
                                            QString::fromStdString(trip + "/Port.JPG")}));
    EXPECT_EQ(dialog->fileList()->item(0)->toolTip(), dialog->fileList()->item(0)->text());
    EXPECT_EQ(dialog->fileCountLabel()->text(), "Files: 4");

    typeInto(dialog->eventCombo(), "Holidays");
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(messenger.errors.empty());
    // Skipped files still move the bar to the item count.
    EXPECT_EQ(dialog->progressBar()->value(), 4);

    // Taken before dispatch, which empties the queue.
    const std::vector<std::string> posted = ops(model()->getNotifier()->getQueue());
    EXPECT_EQ(countOf(posted, "SORT"), 4);  // year, month and two days
    EXPECT_EQ(countOf(posted, "AUTOSIZE"), 1);
    EXPECT_EQ(posted.back(), "STATE_CHANGED");
    model()->dispatch();

    const KelTime day14 = exifTime("2005:07:14 10:00:00");
    const KelTime day20 = exifTime("2005:07:20 09:15:00");
    const std::wstring yearName = L"Holidays - 2005";
    // The expected names are built with the format codes of KelTime, so the test does not depend
    // on how a month is written.
    const std::wstring monthName = L"Holidays - " + day14.format("SM ") + day14.format("ADYYYY");
    const std::wstring name14 = L"Holidays - " + day14.format("DD SM ") + day14.format("ADYYYY");
    const std::wstring name20 = L"Holidays - " + day20.format("DD SM ") + day20.format("ADYYYY");
    auto events = eventsByName(trips);
    // Checked first, because the lookups below throw when a name is missing.
    ASSERT_EQ(events.size(), 7u) << "two old events, the parent and four children";
    KelEvent* holidays = events.at(L"Holidays");
    KelEvent* year = events.at(yearName);
    KelEvent* month = events.at(monthName);
    KelEvent* first = events.at(name14);
    KelEvent* second = events.at(name20);
    EXPECT_TRUE(holidays->isAutoSize());

    using Ref = std::pair<int, std::uint32_t>;
    // From here the chain is followed down: the parent holds the year, the year the month and the
    // month the two days. The pictures hang on the days.
    EXPECT_EQ(aggregated(trips, holidays),
              (std::vector<Ref>{{KelReference::EVENT, year->getOid().getId()}}));
    EXPECT_EQ(aggregated(trips, year),
              (std::vector<Ref>{{KelReference::EVENT, month->getOid().getId()}}));
    EXPECT_EQ(aggregated(trips, month),
              (std::vector<Ref>{{KelReference::EVENT, first->getOid().getId()},
                                {KelReference::EVENT, second->getOid().getId()}}));
    // beach.jpg of 10:00 and dunes.jpg of 18:30 share the day, though one is little endian, the
    // other big endian, and they lie in different folders.
    const auto onThe14th = aggregated(trips, first);
    ASSERT_EQ(onThe14th.size(), 2u);
    EXPECT_EQ(pictureName(trips, onThe14th[0].second), L"beach.jpg");
    EXPECT_EQ(pictureName(trips, onThe14th[1].second), L"dunes.jpg");
    const auto onThe20th = aggregated(trips, second);
    ASSERT_EQ(onThe20th.size(), 1u);
    EXPECT_EQ(onThe20th[0].first, KelReference::MOBJ);
    EXPECT_EQ(pictureName(trips, onThe20th[0].second), L"Port.JPG");

    // The undated picture is not imported; the others carry their EXIF times.
    ASSERT_EQ(db(trips).getMObjects().getMObjects().size(), 3u);
    const MObject* port = db(trips).getMObjects().find(onThe20th[0].second);
    EXPECT_EQ(port->path(), trip + "/Port.JPG");
    EXPECT_EQ(port->getWhen().startPoint(), day20);
    // Each child spans the times of its pictures.
    EXPECT_EQ(first->getWhen().getStart(KelTimeUnit::SECOND), day14);
    EXPECT_EQ(first->getWhen().getEnd(KelTimeUnit::SECOND), exifTime("2005:07:14 18:30:00"));
    // The times reach the upper levels as well: the year ends with the latest picture, the one of
    // the 20th.
    EXPECT_EQ(year->getWhen().getEnd(KelTimeUnit::SECOND), day20);
}

TEST_F(PictureImportTest, TheBusyCursorShowsWhileThePicturesAreRead) {
    // overrideCursor gives null when no cursor is set, which counts as not busy.
    const auto busy = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->shape() == Qt::WaitCursor;
    };
    dir.write("pictures/beach.jpg", exifJpeg("2005:07:14 10:00:00", false, Place::AFTER_JFIF));
    dir.write("pictures/nodate.jpg", plainJpeg());
    auto dialog = open(KelUIdent(trips, KelLIdent()));
    addFiles(*dialog, {dir.file("pictures/beach.jpg"), dir.file("pictures/nodate.jpg")});
    std::vector<bool> during;
    // The bar moves while the pictures are read, so each of its changes takes a sample of the
    // cursor in the middle of the work.
    QObject::connect(dialog->progressBar(), &QProgressBar::valueChanged,
                     [&] { during.push_back(busy()); });
    std::vector<bool> reported;
    // The report of the undated picture comes after the reading.
    struct Watch : RecordingMessenger {
        std::function<void()> seen;
        void message(const std::string& text) override {
            // The sample is taken before the text is noted, at the moment the message would
            // appear.
            seen();
            RecordingMessenger::message(text);
        }
    } watch;
    // Set before OnOK, because calling an empty function would throw.
    watch.seen = [&] { reported.push_back(busy()); };
    typeInto(dialog->eventCombo(), "Holidays");
    ASSERT_FALSE(busy());
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Without a sample the comparison below would hold for two empty lists and prove nothing.
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during, std::vector<bool>(during.size(), true));
    // One message, and the cursor was back to normal when it came, so the user does not read it
    // under a busy cursor.
    EXPECT_EQ(reported, std::vector<bool>{false});
    EXPECT_FALSE(busy());
}

TEST_F(PictureImportTest, TheFolderScanLeavesNothingInTheFramework) {
    dir.write("shots/a.jpg", plainJpeg());
    // The scan goes by name, so six bytes are enough for a GIF here.
    dir.write("shots/deep/er/b.gif", "GIF89a");
    dir.write("shots/c.GIF", "GIF89a");
    // The name under which the framework would keep the entries of a scanned folder.
    const std::string name = NoxPhysicalDirs().getRepositoryName();
    // c.GIF comes after deep/er/b.gif although "c" sorts before "d", since the pattern with
    // capitals is searched later.
    const auto found = KelImportMobjDlg::scanFolder(dir.file("shots"));
    // By pattern first: "*.jpg", "*.JPG", "*.gif", "*.GIF".
    EXPECT_EQ(found,
              (std::vector<std::string>{dir.file("shots/a.jpg"), dir.file("shots/deep/er/b.gif"),
                                        dir.file("shots/c.GIF")}));
    // Nothing of the scanned tree would be written out at exit.
    NoxXEntryRepository* repository = NoxXEntryRepository::getRepository(name);
    EXPECT_TRUE(repository->isEmpty());
    EXPECT_EQ(repository->getTextCount(), 0u);
    // Gives up the repository asked for above, so that it does not stay for later tests.
    NoxXEntryRepository::deleteRepository(name);
}

TEST_F(PictureImportTest, AFolderThatCannotBeListedAddsNothing) {
    // A file with a picture's ending, given as the folder: the ending must not turn it into an
    // entry of the list.
    const std::string file = dir.write("not-a-folder.jpg", plainJpeg());
    auto dialog = open(KelUIdent(trips, KelLIdent()));
    // The reasons are the texts of the system's error codes. The third path leads through a file,
    // which the system reports as "Not a directory" and not as missing.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("gone"), "No such file or directory"},
        {file, "Not a directory"},
        {file + "/x", "Not a directory"}};
    for (const auto& [folder, reason] : cases) {
        SCOPED_TRACE(folder);
        addFolder(*dialog, folder);
        EXPECT_EQ(dialog->fileList()->count(), 0);
        EXPECT_EQ(dialog->fileCountLabel()->text(), "Files: 0");
        EXPECT_EQ(messenger.errors,
                  std::vector<std::string>{"Cannot read the folder " + folder + ": " + reason});
        // Emptied so that the next round compares just its own message.
        messenger.errors.clear();
    }
    // Cancel of the folder browser changes nothing either.
    dialog->findChild<QPushButton*>(QString::number(KelImportMobjDlg::IDC_ADD_FOLDER))->click();
    EXPECT_EQ(dialog->fileList()->count(), 0);
}

TEST_F(PictureImportTest, AnotherDatabaseOffersItsOwnEvents) {
    const std::string picture =
        dir.write("a.jpg", exifJpeg("2010:05:06 07:08:09", true, Place::AFTER_JFIF));
    // The target's event is selected, by its id.
    auto dialog = open(KelUIdent(trips, KelLIdent(2, KelObjectKind::EVENT)));
    EXPECT_EQ(dialog->eventCombo()->count(), 2);
    EXPECT_EQ(dialog->eventCombo()->currentText(), "Birthdays");

    // The entries hold the id as an int, hence the cast before the search.
    const int otherIndex = dialog->databaseCombo()->findData(static_cast<int>(other));
    dialog->databaseCombo()->setCurrentIndex(otherIndex);
    ASSERT_EQ(dialog->eventCombo()->count(), 1);
    EXPECT_EQ(dialog->eventCombo()->currentText(), "Garden");
    check(*dialog, KelImportMobjDlg::IDC_NO_CHILD);
    addFiles(*dialog, {picture});
    dialog->OnOK();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(messenger.errors.empty());
    model()->dispatch();
    // "Garden", the first and so far sole event of the other database. The picture must land here
    // although the dialog was opened for an event of the trips.
    KelEvent& garden = db(other).getEvent(1);
    ASSERT_EQ(aggregated(other, &garden).size(), 1u);
    EXPECT_EQ(db(other).getMObjects().getMObjects().size(), 1u);
    EXPECT_TRUE(db(trips).getMObjects().getMObjects().empty());

    // A name typed before the change stays and names a new event there.
    auto typed = open(KelUIdent(trips, KelLIdent(2, KelObjectKind::EVENT)));
    typeInto(typed->eventCombo(), "Spring");
    typed->databaseCombo()->setCurrentIndex(otherIndex);
    EXPECT_EQ(typed->eventCombo()->currentText(), "Spring");
    typed->OnOK();
    ASSERT_EQ(typed->result(), QDialog::Accepted);
    model()->dispatch();
    EXPECT_EQ(eventsByName(other).count(L"Spring"), 1u);
    EXPECT_EQ(eventsByName(trips).count(L"Spring"), 0u);

    // Of two databases of one name, the target's own is shown with its events.
    db(other).setName("Trips");
    auto same = open(KelUIdent(other, KelLIdent(1, KelObjectKind::EVENT)));
    // Both databases are called "Trips" now, so a choice by name could show the wrong one; the
    // item data tells which is shown.
    EXPECT_EQ(same->databaseCombo()->currentData().toUInt(), other);
    EXPECT_EQ(same->eventCombo()->currentText(), "Garden");
}

TEST_F(PictureImportTest, MistakesAreReportedWithoutChangingTheModel) {
    // One mistake: prepare brings it about after the dialog was opened and filled, so it happens
    // between the opening and OK. closes tells whether the dialog gives up or stays for another
    // try.
    struct Case {
        const char* what;
        std::function<void(KelImportMobjDlg&)> prepare;
        std::string error;
        bool closes;
    };
    // The functions capture the fixture and read trips when they run, so each works on the
    // database made for its own case in the loop below.
    const std::vector<Case> cases = {
        {"no event name", [](KelImportMobjDlg& d) { typeInto(d.eventCombo(), ""); },
         "You must select an event (or give new event a name) which will contain the imported "
         "pictures.",
         false},
        {"an event the database lost", [this](KelImportMobjDlg&) { db(trips).removeEvent(1); },
         "The selected event is not an event of the database Trips.", false},
        {"no database", [](KelImportMobjDlg& d) { d.databaseCombo()->clear(); },
         "No selected database.", true},
        {"a database unloaded meanwhile",
         [this](KelImportMobjDlg&) { model()->getDatabases().removeDatabase(trips, true); },
         "Selected database does not exist.", true},
        {"a database closed meanwhile",
         [this](KelImportMobjDlg&) { model()->getDatabases().removeDatabase(trips, false); },
         "Selected database does not exist.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messenger.errors.clear();
        // A database of its own for each case, beside what the others left.
        trips = makeDatabase("Trips", {L"Work", L"Birthdays"});
        // Without this the check for an empty queue would see what making the database posted.
        model()->discardPending();
        auto dialog = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
        // The result cannot tell an open dialog from one closed by Cancel, as Rejected is also its
        // value at the start. The signal tells them apart.
        bool closed = false;
        QObject::connect(dialog.get(), &QDialog::finished, [&closed](int) { closed = true; });
        addFiles(*dialog,
                 {dir.write("x.jpg", exifJpeg("2001:01:01 01:01:01", false, Place::AFTER_SOI))});
        c.prepare(*dialog);
        // Counted after prepare, which may itself have removed an event or the whole database.
        const std::size_t eventsNow =
            model()->getDatabases().hasDatabase(trips) ? db(trips).getEvents().size() : 0;
        dialog->OnOK();
        EXPECT_EQ(messenger.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // A reported mistake must leave nothing behind for a later dispatch.
        EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
        if (model()->getDatabases().hasDatabase(trips)) {
            EXPECT_EQ(db(trips).getEvents().size(), eventsNow);
            EXPECT_TRUE(db(trips).getMObjects().getMObjects().empty());
        }
        // The list stays for another try.
        if (!c.closes) {
            EXPECT_EQ(dialog->fileList()->count(), 1);
        }
    }
}

TEST_F(PictureImportTest, ModesFileThePicturesAsAsked) {
    const std::string may1 =
        dir.write("m1.jpg", exifJpeg("2012:05:01 08:00:00", false, Place::AFTER_JFIF));
    const std::string may1late =
        dir.write("m2.jpg", exifJpeg("2012:05:01 20:00:00", true, Place::AFTER_JFIF));
    const std::string undated = dir.write("u.jpg", plainJpeg());
    const KelUIdent work(trips, KelLIdent(1, KelObjectKind::EVENT));

    // No child event: straight under the existing parent, no SORT, no state change.
    auto flat = open(work);
    check(*flat, KelImportMobjDlg::IDC_NO_CHILD);
    // The same path on purpose: the list does not drop duplicates, and the import makes a picture
    // for each row.
    addFiles(*flat, {may1, may1});
    EXPECT_EQ(flat->fileList()->count(), 2) << "a file added twice is listed twice";
    flat->OnOK();
    std::vector<std::string> posted = ops(model()->getNotifier()->getQueue());
    // Each picture is created and then added to its parent. The parent is resized once at the end,
    // not once per picture.
    EXPECT_EQ(posted, (std::vector<std::string>{"CREATE", "ADD", "CREATE", "ADD", "AUTOSIZE"}));
    model()->dispatch();
    EXPECT_EQ(aggregated(trips, &db(trips).getEvent(1)).size(), 2u);
    EXPECT_EQ(db(trips).getMObjects().getMObjects().size(), 2u);

    // Per day: one child for the day; a second run makes another.
    for (int run = 0; run < 2; ++run) {
        // Both runs aim at the same parent, and the second finds a child of the same name from the
        // first.
        auto daily = open(work);
        check(*daily, KelImportMobjDlg::IDC_CHILD_PER_DAY);
        addFiles(*daily, {may1, may1late});
        daily->OnOK();
        posted = ops(model()->getNotifier()->getQueue());
        // One child was made, so one SORT is posted, whatever the number of pictures in it.
        EXPECT_EQ(countOf(posted, "SORT"), 1);
        EXPECT_EQ(countOf(posted, "STATE_CHANGED"), 1);
        model()->dispatch();
    }
    const KelTime day = exifTime("2012:05:01 08:00:00");
    const std::wstring dayName = L"Work - " + day.format("DD SM ") + day.format("ADYYYY");
    int dayChildren = 0;
    for (const auto& [id, event] : db(trips).getEvents()) {
        // The walk goes through all events because two of them share this name, which eventsByName
        // could not keep apart.
        if (event->getName(language) != dayName) continue;
        ++dayChildren;
        EXPECT_EQ(aggregated(trips, event).size(), 2u);
        // The child reaches to the later of its two pictures, 20:00, though the first was taken at
        // 08:00.
        EXPECT_EQ(event->getWhen().getEnd(KelTimeUnit::SECOND), exifTime("2012:05:01 20:00:00"));
    }
    EXPECT_EQ(dayChildren, 2);

    // Undated pictures kept: one child for them, per month.
    auto monthly = open(work);
    check(*monthly, KelImportMobjDlg::IDC_CHILD_PER_MONTH);
    // With this box checked the undated pictures would be left out and no child made for them.
    monthly->findChild<QCheckBox*>(QString::number(KelImportMobjDlg::IDC_SKIP_UNDEFINED))
        ->setChecked(false);
    addFiles(*monthly, {undated, undated});
    monthly->OnOK();
    model()->dispatch();
    // The two day events share a name and one of them is lost in this map, which does not matter
    // for the name looked up here.
    const auto events = eventsByName(trips);
    ASSERT_EQ(events.count(L"Work - undefined date"), 1u);
    EXPECT_EQ(aggregated(trips, events.at(L"Work - undefined date")).size(), 2u);

    // Remove updates the count.
    auto removing = open(work);
    addFiles(*removing, {may1, may1late, undated});
    // The first and the third of three rows, so removing one shifts the other. May's late picture,
    // in the middle, must be the one left.
    removing->fileList()->item(0)->setSelected(true);
    removing->fileList()->item(2)->setSelected(true);
    removing->findChild<QPushButton*>(QString::number(KelImportMobjDlg::IDC_REMOVE))->click();
    EXPECT_EQ(removing->fileCountLabel()->text(), "Files: 1");
    EXPECT_EQ(listed(*removing), QStringList{QString::fromStdString(may1late)});
}

TEST_F(PictureImportTest, ATypedNameMakesANewEventEvenWithoutPictures) {
    auto dialog = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    // The name of an existing event, typed: still a new event.
    typeInto(dialog->eventCombo(), "Work");
    // No picture was added, so the new event is all that OK brings about.
    dialog->OnOK();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    // No ADD, as there is no picture to file, and no SORT, as no child is made.
    EXPECT_EQ(ops(model()->getNotifier()->getQueue()),
              (std::vector<std::string>{"CREATE", "AUTOSIZE", "STATE_CHANGED"}));
    model()->dispatch();
    std::vector<std::uint32_t> works;
    for (const auto& [id, event] : db(trips).getEvents())
        if (event->getName(language) == L"Work") works.push_back(id);
    // The walk goes by id, so works[0] is the old event 1 and works[1] the one just typed.
    ASSERT_EQ(works.size(), 2u);

    // Of two events of one name, the target's own is offered.
    auto second = open(KelUIdent(trips, KelLIdent(works[1], KelObjectKind::EVENT)));
    EXPECT_EQ(second->eventCombo()->currentData().toUInt(), works[1]);
    // A target that is no event selects no event by the target's name.
    KelEvent abroad;
    // The name begins with that of the database. Looking for an event by the target's name would
    // stop at this one.
    abroad.setName(language, L"Trips abroad");
    db(trips).addEvent(abroad);
    auto ofDatabase = open(KelUIdent(trips, KelLIdent(trips, KelObjectKind::DB)));
    // "Birthdays", "Trips abroad" and twice "Work"; the first in order is selected for lack of a
    // target event.
    EXPECT_EQ(ofDatabase->eventCombo()->count(), 4);
    EXPECT_EQ(ofDatabase->eventCombo()->currentText(), "Birthdays");
}

TEST_F(PictureImportTest, ReturnAfterATypedNameKeepsItANewEvent) {
    const std::string picture =
        dir.write("r.jpg", exifJpeg("2003:03:03 03:03:03", false, Place::AFTER_JFIF));
    // The key goes to the edit, from where it can reach the box and the dialog as on a real
    // screen.
    auto press = [](QComboBox* box, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box->lineEdit(), &event);
    };
    auto dialog = open(KelUIdent(trips, KelLIdent(2, KelObjectKind::EVENT)));
    // Shown so that isVisible below can tell whether Return has closed the dialog.
    dialog->show();
    addFiles(*dialog, {picture});
    check(*dialog, KelImportMobjDlg::IDC_NO_CHILD);
    // An empty name first: the dialog stays for another try.
    typeInto(dialog->eventCombo(), "");
    press(dialog->eventCombo(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    // One message for one Return: the key must not set off OK twice.
    EXPECT_EQ(messenger.errors.size(), 1u);
    // The name of an existing event, typed and ended with Return.
    typeInto(dialog->eventCombo(), "Work");
    press(dialog->eventCombo(), Qt::Key_Return);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    model()->dispatch();
    std::vector<std::uint32_t> works;
    for (const auto& [id, event] : db(trips).getEvents())
        if (event->getName(language) == L"Work") works.push_back(id);
    ASSERT_EQ(works.size(), 2u);
    // The old event of that name gets nothing, the picture is in the new one. Return must not have
    // matched the typed text with the existing entry.
    EXPECT_TRUE(aggregated(trips, &db(trips).getEvent(1)).empty());
    EXPECT_EQ(aggregated(trips, &db(trips).getEvent(works[1])).size(), 1u);

    // An entry reached with the arrow keys after typing is the event itself.
    auto chosen = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    chosen->show();
    check(*chosen, KelImportMobjDlg::IDC_NO_CHILD);
    addFiles(*chosen, {picture});
    typeInto(chosen->eventCombo(), "Birth");
    // "Work", the target, stands right behind "Birthdays" in the sorted box, so one step up
    // reaches it.
    press(chosen->eventCombo(), Qt::Key_Up);
    ASSERT_EQ(chosen->eventCombo()->currentText(), "Birthdays");
    press(chosen->eventCombo(), Qt::Key_Return);
    ASSERT_EQ(chosen->result(), QDialog::Accepted);
    model()->dispatch();
    // The two from the setup and the "Work" typed above: choosing with the arrow made no event.
    EXPECT_EQ(db(trips).getEvents().size(), 3u);
    EXPECT_EQ(aggregated(trips, &db(trips).getEvent(2)).size(), 1u);
}

TEST_F(PictureImportTest, BrokenPicturesAndOddFilesAreListedButNotDated) {
    // A TIFF block whose DateTime text is read at an offset of the tiff.
    auto exifWith = [](const std::string& tiff) {
        // Like jpegWithTiff with the segment behind the start marker, for TIFF blocks that are
        // damaged on purpose.
        const std::string jpeg = plainJpeg();
        const std::size_t length = tiff.size() + 8;
        std::string app1 = {'\xFF', '\xE1', char(length >> 8), char(length & 0xFF)};
        return jpeg.substr(0, 2) + app1 + std::string("Exif\0\0", 6) + tiff + jpeg.substr(2);
    };
    std::string farText = tiffWithDate("2005:07:14 10:00:00", false);
    // The entry starts at byte 10: two bytes each for tag and type, four for the length at 14,
    // four for the offset at 18. In little endian F0 FF at 18 gives 65520 instead of 26.
    farText[18] = char(0xF0);  // the text's offset, far beyond the file
    farText[19] = char(0xFF);
    std::string longText = tiffWithDate("2005:07:14 10:00:00", false);
    // The low byte of the length at 14: 200 instead of 20, while the text itself still lies at 26.
    longText[14] = char(0xC8);  // 200 characters, beyond the segment
    std::string badIfd = tiffWithDate("2005:07:14 10:00:00", true);
    // This block is big endian, so byte 4 is the highest of the IFD offset and turns 8 into
    // 0x7F000008.
    badIfd[4] = char(0x7F);  // IFD0 beyond the file
    std::string manyEntries = tiffWithDate("2005:07:14 10:00:00", false);
    // Bytes 8 and 9 are the number of entries. The first entry is still whole, so its date can be
    // read before the others lead nowhere.
    manyEntries[8] = char(0xFF);  // 65535 entries in a block of one
    manyEntries[9] = char(0xFF);
    const std::string good = exifJpeg("2005:07:14 10:00:00", false, Place::AFTER_JFIF);

    const std::string folder = dir.file("odd");
    dir.write("odd/good.jpg", good);
    dir.write("odd/far.jpg", exifWith(farText));
    dir.write("odd/long.jpg", exifWith(longText));
    dir.write("odd/ifd.jpg", exifWith(badIfd));
    dir.write("odd/many.jpg", exifWith(manyEntries));
    // With a JFIF segment of length 16 the EXIF segment starts at 20 and its block at 30, so the
    // file ends ten bytes into the block, before the first entry.
    dir.write("odd/cut.jpg", good.substr(0, 40));
    // The form of a date with its digits left blank.
    dir.write("odd/blank.jpg", exifJpeg("    :  :     :  :  ", true, Place::AFTER_SOI));
    dir.write("odd/slashes.jpg", exifJpeg("14/07/2005 10:00", false, Place::AFTER_SOI));
    dir.write("odd/zero.jpg", exifJpeg("0000:00:00 00:00:00", false, Place::AFTER_SOI));
    dir.write("odd/notes.jpg", "not a picture at all");
    dir.write("odd/empty.gif", "");
    // A folder with a picture's ending, which the scan must not list as a file.
    std::filesystem::create_directories(dir.file("odd/folder.jpg"));
    std::filesystem::create_directories(dir.file("odd/sub"));
    // Leads back to the folder being scanned, so following it without a check would go on for
    // ever.
    std::filesystem::create_symlink(folder, dir.file("odd/sub/loop"));
    // A link without a target: it has a name to list but nothing to read.
    std::filesystem::create_symlink(dir.file("odd/gone.jpg"), dir.file("odd/dead.jpg"));
    // Opening a pipe for reading waits for a writer, and none comes here. An import that opened it
    // like a file would hang.
    ASSERT_EQ(mkfifo(dir.file("odd/pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("empty"));

    // An empty folder adds nothing and is no error.
    auto dialog = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    addFolder(*dialog, dir.file("empty"));
    EXPECT_EQ(dialog->fileCountLabel()->text(), "Files: 0");
    EXPECT_TRUE(messenger.errors.empty());

    // The loop back to the folder is not walked again.
    addFolder(*dialog, folder);
    const QStringList files = listed(*dialog);
    // Ten regular files ending in jpg, the empty gif, the dead link and the pipe make 13; the
    // folder and the link in sub are left out.
    EXPECT_EQ(files.size(), 13) << files.join('\n').toStdString();
    EXPECT_FALSE(files.contains(QString::fromStdString(folder + "/folder.jpg")));
    EXPECT_TRUE(messenger.errors.empty());

    // Dated: the sound picture and those whose text could still be read in
    // full; blanks and other forms are no dates.
    dialog->OnOK();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    model()->dispatch();
    std::vector<std::string> dated;
    for (const auto& [id, picture] : db(trips).getMObjects().getMObjects())
        dated.push_back(NoxPath(picture->path()).getLastComponent());
    std::sort(dated.begin(), dated.end());
    // long.jpg counts as dated because the text ends at its null although the entry claims 200
    // characters, and many.jpg because its first entry is sound.
    EXPECT_EQ(dated, (std::vector<std::string>{"good.jpg", "long.jpg", "many.jpg"}));

    // Kept, the undated ones share one child of undefined date.
    auto keeping = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    keeping->findChild<QCheckBox*>(QString::number(KelImportMobjDlg::IDC_SKIP_UNDEFINED))
        ->setChecked(false);
    addFolder(*keeping, folder);
    keeping->OnOK();
    ASSERT_EQ(keeping->result(), QDialog::Accepted);
    model()->dispatch();
    // The three dated pictures are imported a second time beside those of the first run, together
    // with the ten undated ones.
    EXPECT_EQ(db(trips).getMObjects().getMObjects().size(), 3u + 13u);
    const auto events = eventsByName(trips);
    ASSERT_EQ(events.count(L"Work - undefined date"), 1u);
    // 13 less the three dated ones. The dead link and the pipe are among them: with the box
    // unchecked a file that cannot be read is kept too.
    EXPECT_EQ(aggregated(trips, events.at(L"Work - undefined date")).size(), 10u);
}

namespace {

// Notes what is really dispatched, as opposed to what is merely posted to the queue. It signs on
// when built and off when destroyed, so the notifier is not left with a pointer to a dead
// listener.
struct DispatchRecorder : KelListener {
    DispatchRecorder() { model()->getNotifier()->addListener(this, true); }
    ~DispatchRecorder() { model()->getNotifier()->removeListener(this); }
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            ops.push_back(KelNotification::opName(n.getOp()));
    }
    std::vector<std::string> ops;
};

}  // namespace

TEST_F(PictureImportTest, FileImportRunsTheDialogForTheCurrentDatabase) {
    CKel3App app;
    DispatchRecorder recorder;
    // What the command's dialog showed, and whether it was ended with OK.
    bool accept = false;
    // Stays unset when no dialog comes up, which is how the tests below recognise that case.
    KelUIdent shown;
    QString database;
    // Runs the command once and leaves in shown and database what its dialog offered. Both are
    // cleared first, so nothing from the run before can pass for a result.
    auto run = [&] {
        shown = KelUIdent();
        database.clear();
        // The command blocks while its dialog is open, so the steps are queued beforehand and run
        // in the event loop of the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<KelImportMobjDlg*>(QApplication::activeModalWidget());
            // No dialog was opened, and shown stays unset.
            if (!dialog) return;
            shown = dialog->getTarget();
            database = dialog->databaseCombo()->currentText();
            if (!accept) {
                // The button with the number 2 ends the dialog without importing.
                dialog->findChild<QPushButton*>("2")->click();
                return;
            }
            typeInto(dialog->eventCombo(), "Imported");
            dialog->OnOK();
        });
        app.commands().execute(KelCmd::FILE_IMPORT);
        // When no dialog came up, the queued steps are still waiting. They run here, and do not
        // slip into the next run.
        QApplication::processEvents();
    };

    // No current database: no dialog.
    model()->setCurrentDatabase(0);
    run();
    EXPECT_FALSE(shown.isSet());
    EXPECT_TRUE(database.isEmpty());

    model()->setCurrentDatabase(other);
    model()->discardPending();
    recorder.ops.clear();
    // Cancel drops what is pending.
    model()->getNotifier()->post(KelNotification(KelNotification::REDRAW_EVV, KelUIdent()));
    run();
    // The command aims at the database itself with kind DB and id 0, so no event is preselected.
    EXPECT_EQ(shown, KelUIdent(other, KelLIdent(0, KelObjectKind::DB)));
    EXPECT_EQ(database, "Other");
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
    // The redraw posted before the run was thrown away with the cancelled dialog and did not reach
    // a listener.
    EXPECT_TRUE(recorder.ops.empty());

    // OK: what the dialog posted is dispatched.
    accept = true;
    run();
    // A new event without pictures: the same three operations as when the dialog is used directly.
    EXPECT_EQ(recorder.ops, (std::vector<std::string>{"CREATE", "AUTOSIZE", "STATE_CHANGED"}));
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
    EXPECT_EQ(eventsByName(other).count(L"Imported"), 1u);

    // An unloaded current database is not imported into.
    model()->getDatabases().removeDatabase(other, true);
    run();
    EXPECT_FALSE(shown.isSet());
}

// Cameras write the moment of the shot as DateTimeOriginal in the EXIF
// directory; DateTime is when the file was last changed.
TEST_F(PictureImportTest, PicturesAreDatedByTheirCaptureDateAndSkippedFilesAreCounted) {
    // The dates are tried in the order original, digitized, DateTime. Each case has a different
    // day, so the result tells which tag was used: b-all.jpg carries all three and gets the 15th
    // from the original, c-digitized.jpg prefers the 16th to DateTime.
    const struct {
        const char* file;
        std::string content;
        const char* date;  // null: skipped
    } cases[] = {
        {"a-original.jpg", cameraJpeg("", "2005:07:14 10:00:00", "", false), "2005:07:14 10:00:00"},
        {"b-all.jpg",
         cameraJpeg("2009:01:01 00:00:00", "2005:07:15 10:00:00", "2006:01:01 00:00:00", true),
         "2005:07:15 10:00:00"},
        {"c-digitized.jpg", cameraJpeg("2009:01:01 00:00:00", "", "2005:07:16 10:00:00", false),
         "2005:07:16 10:00:00"},
        {"d-datetime.jpg", cameraJpeg("2005:07:17 10:00:00", "", "", true), "2005:07:17 10:00:00"},
        {"e-blank-original.jpg",
         cameraJpeg("2005:07:18 10:00:00", "    :  :     :  :  ", "", false),
         "2005:07:18 10:00:00"},
        {"f-none.jpg", plainJpeg(), nullptr},
        {"g-no-date.jpg", cameraJpeg("", "    :  :     :  :  ", "", true), nullptr},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases)
        paths.push_back(dir.write(std::string("cam/") + c.file, c.content));
    const std::string gone = dir.file("cam/h-gone.jpg");
    // A readable picture when it is added to the list; it is deleted before OK.
    paths.push_back(dir.write("cam/h-gone.jpg", plainJpeg()));
    auto dialog = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    check(*dialog, KelImportMobjDlg::IDC_NO_CHILD);
    addFiles(*dialog, paths);
    ::unlink(gone.c_str());  // gone between listing and import
    dialog->OnOK();
    model()->dispatch();
    expectDated(cases);
    // The loop above covers the cases of the table; the deleted file is not among them.
    EXPECT_EQ(picturesByFile().count("h-gone.jpg"), 0u);
    // What was skipped and why, once at the end.
    ASSERT_EQ(messenger.messages.size(), 1u);
    // Of the eight files a to e are imported, h-gone.jpg cannot be read, and f-none.jpg and
    // g-no-date.jpg have no usable date. The sum of the reasons is the number skipped.
    EXPECT_EQ(messenger.messages[0],
              "5 of 8 files imported, 3 skipped:\n"
              "1 file cannot be read\n"
              "2 files have no capture date");
}

// The capture date is outside input like the rest of the file: a text that
// is no date gives way to the next one, whatever its bytes.
TEST_F(PictureImportTest, CaptureDatesThatAreNoDateGiveWayToTheNext) {
    // A text can have the right form and still be no date: day 0 or month 13 sends the search on
    // to the next tag just as words or bytes outside ASCII do. With b-zero-day.jpg the original
    // fails and the digitized date, the 22nd, is taken.
    const struct {
        const char* file;
        std::string content;
        const char* date;  // null: skipped
    } cases[] = {
        {"a-zero.jpg", cameraJpeg("2005:07:21 10:00:00", "0000:00:00 00:00:00", "", false),
         "2005:07:21 10:00:00"},
        {"b-zero-day.jpg", cameraJpeg("", "2005:07:00 00:00:00", "2005:07:22 10:00:00", true),
         "2005:07:22 10:00:00"},
        {"c-not-ascii.jpg",
         cameraJpeg("2005:07:23 10:00:00", "\xC3\xA9\xC3\xA9:\xFF\xFE:\x80\x81 \xE2\x80\x94", "",
                    false),
         "2005:07:23 10:00:00"},
        {"d-words.jpg", cameraJpeg("", "yesterday", "", true), nullptr},
        {"f-month-13.jpg", cameraJpeg("2005:07:24 10:00:00", "2005:13:45 10:00:00", "", true),
         "2005:07:24 10:00:00"},
        {"e-all-zero.jpg",
         cameraJpeg("0000:00:00 00:00:00", "0000:00:00 00:00:00", "0000:00:00 00:00:00", false),
         nullptr},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases)
        paths.push_back(dir.write(std::string("odd/") + c.file, c.content));
    auto dialog = open(KelUIdent(trips, KelLIdent(1, KelObjectKind::EVENT)));
    check(*dialog, KelImportMobjDlg::IDC_NO_CHILD);
    addFiles(*dialog, paths);
    dialog->OnOK();
    model()->dispatch();
    expectDated(cases);
    ASSERT_EQ(messenger.messages.size(), 1u);
    // d-words.jpg has no second date to fall back on and e-all-zero.jpg has three that fail, so
    // two of six are skipped. Both could be read, hence no line about unreadable files.
    EXPECT_EQ(messenger.messages[0],
              "4 of 6 files imported, 2 skipped:\n"
              "2 files have no capture date");
}
